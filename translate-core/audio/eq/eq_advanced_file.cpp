/*
 * Converts the effect-stage record to and from JSON, and loads and saves it at its path in the
 * equalizer folder. Both conversions walk `kFields`, so a new setting needs a record member and a
 * table row but no change here. Loading checks that the file exists, parses it and then fills the
 * record; saving builds the object and replaces the file in one atomic write.
 */
#include "audio/eq/eq_advanced_file.h"

#include "audio/eq/eq_advanced_fields.h"
#include "audio/eq/eq_file_io.h"
#include "audio/eq/eq_paths.h"
#include "base/log.h"

namespace voxantra {

// Starts from the defaults and overwrites a field only when its member has the right kind, so a
// value that is not an object yields plain defaults.
EqAdvancedSettings eq_advanced_from_json(const json::Value& v) {
  EqAdvancedSettings out;
  for (const auto& f : eq_advanced::kFields) {
    const json::Value* m = eq_file::member(v, f.name);
    if (!m) continue;
    if (const auto* flag = std::get_if<eq_advanced::FlagField>(&f.kind)) {
      if (m->is_bool()) out.*(flag->field) = m->as_bool();
    } else {
      const auto& value = std::get<eq_advanced::ValueField>(f.kind);
      // The range matters only beyond a float: a ratio of 1e39 becomes the upper end, 20, while 40
      // is stored as it is.
      if (auto number = eq_file::as_f32(*m, chain::range_of(value.setting))) out.*(value.field) = *number;
    }
  }
  return out;
}

json::Value eq_advanced_to_json(const EqAdvancedSettings& settings) {
  json::Value obj = json::object();
  for (const auto& f : eq_advanced::kFields) {
    if (const auto* flag = std::get_if<eq_advanced::FlagField>(&f.kind)) {
      obj.add(std::string(f.name), settings.*(flag->field));
    } else {
      const auto& value = std::get<eq_advanced::ValueField>(f.kind);
      // A freshly built record supplies this field's default, which is written in place of NaN.
      obj.add(std::string(f.name), eq_file::f32_number(settings.*(value.field), chain::range_of(value.setting),
                                                       EqAdvancedSettings{}.*(value.field)));
    }
  }
  return obj;
}

Result<EqAdvancedSettings, std::string> load_eq_advanced_settings() {
  const auto path = eq_advanced_path();
  // A file whose status cannot be read also counts as missing here and gives the defaults, not an
  // error.
  if (!eq_file::exists(path)) {
    VOX_LOG_INFO(logging::target::kCommands, "EQ advanced settings file not found");
    return EqAdvancedSettings{};
  }
  auto parsed = eq_file::read_json(path);
  if (!parsed.ok()) return make_err(std::move(parsed).error());
  return eq_advanced_from_json(*parsed);
}

Status<std::string> save_eq_advanced_settings(const EqAdvancedSettings& settings) {
  const auto path = eq_advanced_path();
  auto written = eq_file::write_json(path, eq_advanced_to_json(settings));
  if (!written.ok()) return written;
  VOX_LOG_INFO(logging::target::kCommands, "EQ advanced settings saved to {}", path.string());
  return ok_unit();
}

}  // namespace voxantra
