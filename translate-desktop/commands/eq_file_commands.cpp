// Bodies of the commands that read and write the equalizer settings files.
#include <cctype>

#include "audio/eq/eq_advanced_fields.h"
#include "audio/eq/eq_advanced_file.h"
#include "audio/eq/eq_settings_file.h"
#include "commands/answers.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"

namespace voxantra::bodies {
namespace {

// The page names the advanced settings in camelCase, the file in snake_case: "noise_gate_release" is
// "noiseGateRelease".
std::string camel_case(std::string_view snake) {
  // An underscore is dropped and only marks the next character for upper case, so several in a row
  // act as one and a trailing one vanishes.
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

}  // namespace

Reply eq_load_settings(CommandCall&) {
  auto loaded = load_eq_settings();
  if (!loaded) return answer::error(std::move(loaded).error());
  // A load can succeed without holding settings; the page then gets null, distinct from the error
  // text of a failed load.
  if (!loaded.value()) return answer::nothing();
  // This reference points into loaded, which must stay alive and unmoved until the answer is
  // built.
  const EqSettings& s = *loaded.value();
  json::Array presets;
  for (const EqPreset& p : s.preset_custom) presets.push_back(json::Array{p.name, answer::f32_list_value(p.gains)});
  return answer::value(json::Array{answer::f32_list_value(s.gains), s.enabled, std::move(presets)});
}

Reply eq_save_settings(CommandCall& call) {
  auto saved = save_eq_settings(call.f32_list("gains"), call.flag("enabled"), call.presets("presetCustom"));
  if (!saved) return answer::error(std::move(saved).error());
  return answer::nothing();
}

Reply eq_load_advanced_settings(CommandCall&) {
  auto loaded = load_eq_advanced_settings();
  if (!loaded) return answer::error(std::move(loaded).error());
  json::Value record = json::object();
  // The same field list drives loading and saving, so both cover the same settings. Keys go out in
  // the file's snake_case here, without camel_case.
  for (const auto& f : eq_advanced::kFields) {
    if (const auto* flag = std::get_if<eq_advanced::FlagField>(&f.kind)) {
      record.add(std::string(f.name), loaded.value().*(flag->field));
    } else {
      record.add(std::string(f.name),
                 answer::f32_value(loaded.value().*(std::get<eq_advanced::ValueField>(f.kind).field)));
    }
  }
  return answer::value(std::move(record));
}

Reply eq_save_advanced_settings(CommandCall& call) {
  EqAdvancedSettings settings;
  for (const auto& f : eq_advanced::kFields) {
    // The derived key must equal the one declared for this command in the command table.
    const std::string key = camel_case(f.name);
    if (const auto* flag = std::get_if<eq_advanced::FlagField>(&f.kind)) {
      settings.*(flag->field) = call.flag(key);
    } else {
      settings.*(std::get<eq_advanced::ValueField>(f.kind).field) = call.f32(key);
    }
  }
  // Saving comes after the loop, so the file is written from a completely filled record.
  auto saved = save_eq_advanced_settings(settings);
  if (!saved) return answer::error(std::move(saved).error());
  return answer::nothing();
}

}  // namespace voxantra::bodies
