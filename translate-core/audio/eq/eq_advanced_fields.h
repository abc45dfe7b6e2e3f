#pragma once
// One row per setting of eq_advanced.json, in the record's order: its name, where it lives in the record, and the
// chain setting or stage flag it applies to. Reading, writing and applying all walk this table.
#include <array>
#include <string_view>
#include <variant>

#include "audio/eq/eq_advanced_file.h"
#include "chain_defaults.h"

namespace voxantra::eq_advanced {

struct FlagField {
  bool EqAdvancedSettings::*field;
  chain::Stage stage;
};
struct ValueField {
  float EqAdvancedSettings::*field;
  // Also names the range the chain clamps to: where a number beyond a float's range ends up.
  chain::Setting setting;
};
struct Field {
  std::string_view name;
  std::variant<FlagField, ValueField> kind;
};

using S = EqAdvancedSettings;
using chain::Setting;
using chain::Stage;
inline const std::array<Field, 22> kFields = {{
    {"denoiser_enabled", FlagField{&S::denoiser_enabled, Stage::Denoiser}},
    {"denoiser_threshold", ValueField{&S::denoiser_threshold, Setting::DenoiserThreshold}},
    {"spectral_enabled", FlagField{&S::spectral_enabled, Stage::SpectralEnhancer}},
    {"spectral_amount", ValueField{&S::spectral_amount, Setting::SpectralAmount}},
    {"spectral_freq", ValueField{&S::spectral_freq, Setting::SpectralFreq}},
    {"breath_enabled", FlagField{&S::breath_enabled, Stage::Breath}},
    {"breath_amount", ValueField{&S::breath_amount, Setting::BreathAmount}},
    {"noise_gate_enabled", FlagField{&S::noise_gate_enabled, Stage::NoiseGate}},
    {"noise_gate_threshold", ValueField{&S::noise_gate_threshold, Setting::NoiseGateThreshold}},
    {"noise_gate_release", ValueField{&S::noise_gate_release, Setting::NoiseGateRelease}},
    {"compressor_enabled", FlagField{&S::compressor_enabled, Stage::Compressor}},
    {"compressor_threshold", ValueField{&S::compressor_threshold, Setting::CompressorThreshold}},
    {"compressor_ratio", ValueField{&S::compressor_ratio, Setting::CompressorRatio}},
    {"compressor_attack", ValueField{&S::compressor_attack, Setting::CompressorAttack}},
    {"compressor_release", ValueField{&S::compressor_release, Setting::CompressorRelease}},
    {"exciter_enabled", FlagField{&S::exciter_enabled, Stage::Exciter}},
    {"exciter_amount", ValueField{&S::exciter_amount, Setting::ExciterAmount}},
    {"limiter_enabled", FlagField{&S::limiter_enabled, Stage::Limiter}},
    {"limiter_threshold", ValueField{&S::limiter_threshold, Setting::LimiterThreshold}},
    {"limiter_release", ValueField{&S::limiter_release, Setting::LimiterRelease}},
    {"loudness_enabled", FlagField{&S::loudness_enabled, Stage::Loudness}},
    {"loudness_target", ValueField{&S::loudness_target, Setting::LoudnessTarget}},
}};

}  // namespace voxantra::eq_advanced
