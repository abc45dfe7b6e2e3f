#pragma once
// One row per setting of eq_advanced.json, in the record's order: its name, where it lives in the record, and the
// setter that applies it. Reading, writing and applying all walk this table.
#include <array>
#include <string_view>
#include <variant>

#include "audio/eq/eq_advanced_file.h"
#include "audio/eq/eq_effect_target.h"
#include "chain_defaults.h"

namespace voxantra::eq_advanced {

struct FlagField {
  bool EqAdvancedSettings::*field;
  void (EqEffectTarget::*apply)(bool);
};
struct ValueField {
  float EqAdvancedSettings::*field;
  void (EqEffectTarget::*apply)(float);
  // The range the chain clamps the setting to: where a number beyond a float's range ends up.
  const chain::SettingRange* range;
};
struct Field {
  std::string_view name;
  std::variant<FlagField, ValueField> kind;
};

using S = EqAdvancedSettings;
using T = EqEffectTarget;
inline const std::array<Field, 22> kFields = {{
    {"denoiser_enabled", FlagField{&S::denoiser_enabled, &T::denoiser_set_enabled}},
    {"denoiser_threshold",
     ValueField{&S::denoiser_threshold, &T::denoiser_set_threshold, &chain::kDenoiserThresholdDb}},
    {"spectral_enabled", FlagField{&S::spectral_enabled, &T::spectral_enhancer_set_enabled}},
    {"spectral_amount", ValueField{&S::spectral_amount, &T::spectral_enhancer_set_amount, &chain::kSpectralAmount}},
    {"spectral_freq", ValueField{&S::spectral_freq, &T::spectral_enhancer_set_frequency, &chain::kSpectralFreqHz}},
    {"breath_enabled", FlagField{&S::breath_enabled, &T::breath_controller_set_enabled}},
    {"breath_amount", ValueField{&S::breath_amount, &T::breath_controller_set_amount, &chain::kBreathAmount}},
    {"noise_gate_enabled", FlagField{&S::noise_gate_enabled, &T::noise_gate_set_enabled}},
    {"noise_gate_threshold",
     ValueField{&S::noise_gate_threshold, &T::noise_gate_set_threshold, &chain::kNoiseGateThresholdDb}},
    {"noise_gate_release", ValueField{&S::noise_gate_release, &T::noise_gate_set_release, &chain::kNoiseGateReleaseMs}},
    {"compressor_enabled", FlagField{&S::compressor_enabled, &T::compressor_set_enabled}},
    {"compressor_threshold",
     ValueField{&S::compressor_threshold, &T::compressor_set_threshold, &chain::kCompressorThresholdDb}},
    {"compressor_ratio", ValueField{&S::compressor_ratio, &T::compressor_set_ratio, &chain::kCompressorRatio}},
    {"compressor_attack", ValueField{&S::compressor_attack, &T::compressor_set_attack, &chain::kCompressorAttackMs}},
    {"compressor_release",
     ValueField{&S::compressor_release, &T::compressor_set_release, &chain::kCompressorReleaseMs}},
    {"exciter_enabled", FlagField{&S::exciter_enabled, &T::exciter_set_enabled}},
    {"exciter_amount", ValueField{&S::exciter_amount, &T::exciter_set_amount, &chain::kExciterAmount}},
    {"limiter_enabled", FlagField{&S::limiter_enabled, &T::limiter_set_enabled}},
    {"limiter_threshold", ValueField{&S::limiter_threshold, &T::limiter_set_threshold, &chain::kLimiterThresholdDb}},
    {"limiter_release", ValueField{&S::limiter_release, &T::limiter_set_release, &chain::kLimiterReleaseMs}},
    {"loudness_enabled", FlagField{&S::loudness_enabled, &T::loudness_set_enabled}},
    {"loudness_target", ValueField{&S::loudness_target, &T::loudness_set_target, &chain::kLoudnessTargetLufs}},
}};

}  // namespace voxantra::eq_advanced
