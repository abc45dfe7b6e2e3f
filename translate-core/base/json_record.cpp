/*
 * Turns a parsed JSON value into record fields in two steps. First spread_fields matches object
 * members by key, or array elements by position, to one pointer per field; then a typed reader
 * checks each slot and converts it. Mismatches come back as error strings. The slots point into
 * the source value, so it must stay alive and unmodified while they are in use.
 */
#include "base/json_record.h"

#include <limits>

namespace voxantra::json {
namespace {

// Accepts either stored integer kind as long as the number fits Int. A floating-point value falls
// through to the type error even when it is whole, so 1e2 is refused.
template <class Int>
Result<Int, std::string> read_integer(const Value* v, std::string_view field, std::string_view expected) {
  if (!v) return make_err(missing_field(field));
  const auto& s = v->storage();
  if (auto* i = std::get_if<std::int64_t>(&s)) {
    // The upper bound is compared as unsigned because the maximum of a 64-bit unsigned Int does
    // not fit int64. Negative numbers skip that cast, which would turn -1 into 2^64 - 1; for an
    // unsigned Int they already fail the lower bound of 0.
    if (*i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
        (*i < 0 || static_cast<std::uint64_t>(*i) <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))) {
      return static_cast<Int>(*i);
    }
    return make_err("invalid value: integer `" + std::to_string(*i) + "`, expected " + std::string(expected));
  }
  if (auto* u = std::get_if<std::uint64_t>(&s)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(*u);
    return make_err("invalid value: integer `" + std::to_string(*u) + "`, expected " + std::string(expected));
  }
  return make_err(invalid_type(*v, expected));
}

}  // namespace

std::string invalid_type(const Value& v, std::string_view expected) {
  return "invalid type: " + v.kind_text() + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

Result<FieldSlots, std::string> spread_fields(const Value& v, const RecordShape& shape) {
  FieldSlots slots(shape.fields.size(), nullptr);
  if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (shape.fields[i] != key) continue;
        // A filled slot means the key came earlier. A JSON null fills it too, since the pointer to
        // that value is not null, so {"a":null,"a":1} is a duplicate.
        if (slots[i]) return make_err("duplicate field `" + key + "`");
        slots[i] = &value;
        break;
      }
    }
    return slots;
  }
  if (v.is_array()) {
    const auto& a = v.as_array();
    // With three fields and a minimum of two, lengths 2 and 3 pass; at length 2 the last slot
    // stays null and reads as absent.
    if (a.size() < shape.min_array_len || a.size() > shape.fields.size()) {
      return make_err("invalid length " + std::to_string(a.size()) + ", expected struct " + std::string(shape.name) +
                      " with " + std::to_string(shape.fields.size()) + " elements");
    }
    for (std::size_t i = 0; i < a.size(); ++i) slots[i] = &a[i];
    return slots;
  }
  return make_err(invalid_type(v, "struct " + std::string(shape.name)));
}

Result<std::string, std::string> read_string(const Value* v, std::string_view field) {
  if (!v) return make_err(missing_field(field));
  if (!v->is_string()) return make_err(invalid_type(*v, "a string"));
  return v->as_string();
}

Result<bool, std::string> read_bool(const Value* v, std::string_view field) {
  if (!v) return make_err(missing_field(field));
  if (!v->is_bool()) return make_err(invalid_type(*v, "a boolean"));
  return v->as_bool();
}

Result<double, std::string> read_f64(const Value* v, std::string_view field) {
  if (!v) return make_err(missing_field(field));
  // Integers pass as well, though beyond 2^53 the conversion to double may round.
  if (!v->is_number()) return make_err(invalid_type(*v, "f64"));
  return v->as_double();
}

Result<float, std::string> read_f32(const Value* v, std::string_view field) {
  if (!v) return make_err(missing_field(field));
  // The number as written, rounded once to the nearest float; beyond the float range an infinity of its sign.
  const auto& s = v->storage();
  // Going through as_double() could round an integer above 2^53 once there and again on the way to
  // float.
  if (auto* i = std::get_if<std::int64_t>(&s)) return static_cast<float>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&s)) return static_cast<float>(*u);
  if (auto* d = std::get_if<double>(&s)) return static_cast<float>(*d);
  if (auto* f = std::get_if<Float32>(&s)) return f->value;
  return make_err(invalid_type(*v, "f32"));
}

Result<std::int32_t, std::string> read_i32(const Value* v, std::string_view field) {
  return read_integer<std::int32_t>(v, field, "i32");
}
Result<std::uint32_t, std::string> read_u32(const Value* v, std::string_view field) {
  return read_integer<std::uint32_t>(v, field, "u32");
}
Result<std::uint64_t, std::string> read_u64(const Value* v, std::string_view field) {
  return read_integer<std::uint64_t>(v, field, "u64");
}

Result<std::optional<std::int32_t>, std::string> read_opt_i32(const Value* v, std::string_view field) {
  // Absent and null end here, so the required reader below can only fail on a wrong type or range.
  if (!v || v->is_null()) return std::optional<std::int32_t>{};
  auto r = read_i32(v, field);
  if (!r) return make_err(std::move(r).error());
  return std::optional<std::int32_t>{r.value()};
}

Result<std::optional<std::string>, std::string> read_opt_string(const Value* v, std::string_view field) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto r = read_string(v, field);
  if (!r) return make_err(std::move(r).error());
  return std::optional<std::string>{std::move(r).value()};
}

}  // namespace voxantra::json
