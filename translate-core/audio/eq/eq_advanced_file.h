#pragma once
// eq_advanced.json: the 22 settings of the effect stages. The defaults here belong to the file (used when it is
// missing and for each missing or mistyped member), not to the voice chain; no range is enforced.
#include <string>

#include "base/json_value.h"
#include "base/result.h"

namespace voxantra {

struct EqAdvancedSettings {
  bool denoiser_enabled = false;
  float denoiser_threshold = -50.f;
  bool spectral_enabled = false;
  float spectral_amount = 0.3f;
  float spectral_freq = 8000.f;
  bool breath_enabled = false;
  float breath_amount = 0.5f;
  bool noise_gate_enabled = false;
  float noise_gate_threshold = -40.f;
  float noise_gate_release = 50.f;
  bool compressor_enabled = false;
  float compressor_threshold = -20.f;
  float compressor_ratio = 2.f;
  float compressor_attack = 10.f;
  float compressor_release = 80.f;
  bool exciter_enabled = false;
  float exciter_amount = 0.3f;
  bool limiter_enabled = true;
  float limiter_threshold = -1.f;
  float limiter_release = 10.f;
  bool loudness_enabled = false;
  float loudness_target = -16.f;
  friend bool operator==(const EqAdvancedSettings&, const EqAdvancedSettings&) = default;
};

// The defaults when there is no file; the error is the read failure's or the JSON reader's text.
Result<EqAdvancedSettings, std::string> load_eq_advanced_settings();

// Replaces the file with the values unchanged; the error is the write failure's text.
Status<std::string> save_eq_advanced_settings(const EqAdvancedSettings& settings);

// The record read from any JSON value: each member of the right kind, else its default.
EqAdvancedSettings eq_advanced_from_json(const json::Value& v);
// The 22 members in the record's declaration order (the file writer sorts them).
json::Value eq_advanced_to_json(const EqAdvancedSettings& settings);

}  // namespace voxantra
