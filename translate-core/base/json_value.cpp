/*
 * Implements the Value operations that depend on the stored kind: number conversion, member lookup
 * and append, and kind names.
 */
#include "base/json_value.h"

namespace voxantra::json {

double Value::as_double() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* f = std::get_if<Float32>(&v_)) return f->value;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  return 0.0;
}

const Value* Value::find(std::string_view key) const {
  auto* obj = std::get_if<Object>(&v_);
  if (!obj) return nullptr;
  for (const auto& [k, v] : *obj) {
    if (k == key) return &v;
  }
  return nullptr;
}

Value& Value::add(std::string key, Value v) {
  // std::get throws std::bad_variant_access when this value is not an object.
  std::get<Object>(v_).emplace_back(std::move(key), std::move(v));
  return *this;
}

std::string Value::kind_text() const {
  // The case numbers are positions in the Storage variant, so reordering its alternatives requires
  // changing them here too.
  switch (v_.index()) {
    case 0: return "null";
    case 1: return "boolean";
    case 2:
    case 3: return "integer";
    case 4:
    case 5: return "floating point";
    case 6: return "string";
    case 7: return "sequence";
    default: return "map";
  }
}

}  // namespace voxantra::json
