/*
 * Turns the JSON arguments of one call into typed values, in the order the command declares them.
 * read_arguments walks the declared list, finds each key with find_last and hands the value to
 * read_value, which picks the reader by kind. Failures travel back as plain reasons through
 * Result; read_arguments adds the key and command name once, at the outer level. State and App
 * take no key but still fill a slot, so a value's position matches that of its declaration.
 */
#include "commands/argument_readers.h"

#include "base/json_record.h"

namespace voxantra {
namespace {

bool is_optional(ArgKind kind) { return kind == ArgKind::OptText || kind == ArgKind::OptU32; }

Result<std::vector<float>, std::string> read_f32_list(const json::Value& v, std::string_view key) {
  if (!v.is_array()) return make_err(json::invalid_type(v, "a sequence"));
  std::vector<float> out;
  out.reserve(v.as_array().size());
  for (const auto& element : v.as_array()) {
    auto f = json::read_f32(&element, key);
    if (!f) return make_err(std::move(f).error());
    out.push_back(f.value());
  }
  return out;
}

// Each element must be exactly a name and a list of gains; the first bad one ends the read and
// nothing partial is returned. For [["name", [0], 1]] the inner array has 3 elements, so the error
// is "invalid length 3, expected a tuple of size 2".
Result<PresetList, std::string> read_preset_list(const json::Value& v, std::string_view key) {
  if (!v.is_array()) return make_err(json::invalid_type(v, "a sequence"));
  PresetList out;
  for (const auto& element : v.as_array()) {
    if (!element.is_array()) return make_err(json::invalid_type(element, "a tuple of size 2"));
    const auto& pair = element.as_array();
    if (pair.size() != 2) {
      return make_err("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
    }
    auto name = json::read_string(&pair[0], key);
    if (!name) return make_err(std::move(name).error());
    auto gains = read_f32_list(pair[1], key);
    if (!gains) return make_err(std::move(gains).error());
    out.push_back(EqPreset{std::move(name).value(), std::move(gains).value()});
  }
  return out;
}

// Moves a typed reader's value into the ArgValue variant and passes its error on unchanged.
template <class T>
Result<ArgValue, std::string> lift(Result<T, std::string> r) {
  if (!r) return make_err(std::move(r).error());
  return ArgValue(std::move(r).value());
}

// The last member with this key: a repeated key counts with its last value, as a plain JSON map keeps it.
const json::Value* find_last(const json::Value& args, std::string_view key) {
  if (!args.is_object()) return nullptr;  // arguments that are not an object have no keys
  const json::Value* found = nullptr;
  for (const auto& [k, v] : args.as_object()) {
    if (k == key) found = &v;
  }
  return found;
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string t = "invalid args `";
  t.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return t;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string t = "command ";
  t.append(command).append(" missing required key ").append(key);
  return t;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string t = "command ";
  t.append(command).append(" expected a value for key ").append(key).append(" but the IPC call used a bytes payload");
  return t;
}

Result<ArgValue, std::string> read_value(ArgKind kind, std::string_view command, std::string_view key,
                                         const json::Value* value) {
  // Absent and null are the same only for optional kinds. A null for a required kind goes on to
  // its reader, so Text gives "invalid type: null, expected a string" rather than the missing-key
  // text.
  if (!value || (value->is_null() && is_optional(kind))) {
    switch (kind) {
      case ArgKind::State:
      case ArgKind::App: return ArgValue{};
      case ArgKind::OptText: return ArgValue(std::optional<std::string>{});
      case ArgKind::OptU32: return ArgValue(std::optional<std::uint32_t>{});
      default: return make_err(missing_key_text(command, key));
    }
  }
  const json::Value& v = *value;
  switch (kind) {
    case ArgKind::State:
    case ArgKind::App: return ArgValue{};
    case ArgKind::Text: return lift(json::read_string(&v, key));
    case ArgKind::OptText: return lift(json::read_opt_string(&v, key));
    case ArgKind::F32: return lift(json::read_f32(&v, key));
    case ArgKind::Bool: return lift(json::read_bool(&v, key));
    case ArgKind::U64: return lift(json::read_u64(&v, key));
    case ArgKind::OptU32: {
      // A null was answered above, so what arrives here must be a real u32; the plain reader is
      // used and its value wrapped in an optional.
      auto n = json::read_u32(&v, key);
      if (!n) return make_err(std::move(n).error());
      return ArgValue(std::optional<std::uint32_t>(n.value()));
    }
    case ArgKind::F32List: return lift(read_f32_list(v, key));
    case ArgKind::PresetList: return lift(read_preset_list(v, key));
    case ArgKind::AppConfigRecord: return lift(AppConfig::from_json(v));
    case ArgKind::AppSettingsRecord: return lift(AppSettings::from_json(v));
    case ArgKind::UpdateInfoRecord: return lift(UpdateInfo::from_json(v));
  }
  return make_err(std::string("unknown argument kind"));
}

Result<std::vector<ArgValue>, std::string> read_arguments(const CommandSpec& spec, const Invocation& invocation) {
  std::vector<ArgValue> values;
  values.reserve(spec.args.size());
  for (const ArgSpec& a : spec.args) {
    // An empty slot keeps later indexes aligned. The skip comes before the bytes check, so a
    // command without keyed arguments accepts a bytes payload too.
    if (a.kind == ArgKind::State || a.kind == ArgKind::App) {
      values.emplace_back();
      continue;
    }
    if (invocation.bytes_payload) {
      return make_err(invalid_args_text(a.key, spec.name, bytes_payload_text(spec.name, a.key)));
    }
    auto v = read_value(a.kind, spec.name, a.key, find_last(invocation.args, a.key));
    if (!v) return make_err(invalid_args_text(a.key, spec.name, v.error()));
    values.push_back(std::move(v).value());
  }
  return values;
}

}  // namespace voxantra
