#pragma once
// eq_settings.json: the ten band gains, the equalizer's on/off flag and the user's own presets.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"

namespace voxantra {

struct EqPreset {
  std::string name;
  std::vector<float> gains;
  friend bool operator==(const EqPreset&, const EqPreset&) = default;
};

struct EqSettings {
  std::vector<float> gains;  // normally ten; no count is enforced
  bool enabled = true;
  std::vector<EqPreset> preset_custom;
  friend bool operator==(const EqSettings&, const EqSettings&) = default;
};

// Nothing when there is no file; the error is the read failure's or the JSON reader's text. Reading is lenient:
// a missing or mistyped member takes its default (ten zeros, enabled, no presets).
Result<std::optional<EqSettings>, std::string> load_eq_settings();

// Replaces the file; the error is the write failure's text.
Status<std::string> save_eq_settings(std::span<const float> gains, bool enabled, std::span<const EqPreset> presets);

// The record read from any JSON value (lenient, as above).
EqSettings eq_settings_from_json(const json::Value& v);
// The object as the file holds it.
json::Value eq_settings_to_json(std::span<const float> gains, bool enabled, std::span<const EqPreset> presets);

}  // namespace voxantra
