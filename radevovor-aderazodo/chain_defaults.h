#pragma once
// The chain's starting values and the ranges its setters clamp to, in one place so tests can compare against them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace voxantra::chain {

// A clamped setting: its value in a new chain and its allowed range.
struct SettingRange {
  float initial;
  float lo;
  float hi;
};

inline constexpr std::size_t kBandCount = 10;
// Octave-spaced peaking bands from 31.25 Hz up.
inline constexpr std::array<float, kBandCount> kBandCentresHz = {31.25f, 62.5f,  125.f,  250.f,  500.f,
                                                                 1000.f, 2000.f, 4000.f, 8000.f, 16000.f};
inline constexpr SettingRange kBandGainDb{0.f, -12.f, 12.f};
inline constexpr float kHighPassHz = 80.f;

inline constexpr SettingRange kNoiseGateThresholdDb{-40.f, -60.f, 0.f};
inline constexpr SettingRange kNoiseGateAttackMs{1.f, 0.1f, 100.f};
inline constexpr SettingRange kNoiseGateReleaseMs{50.f, 1.f, 500.f};
inline constexpr SettingRange kDenoiserThresholdDb{-50.f, -80.f, 0.f};
inline constexpr float kDenoiserAttackMs = 1.f;
inline constexpr float kDenoiserReleaseMs = 100.f;
inline constexpr float kDenoiserInitialFloor = 0.001f;
inline constexpr SettingRange kCompressorThresholdDb{-20.f, -60.f, 0.f};
inline constexpr SettingRange kCompressorRatio{2.f, 1.f, 20.f};
inline constexpr SettingRange kCompressorAttackMs{10.f, 0.1f, 100.f};
inline constexpr SettingRange kCompressorReleaseMs{80.f, 1.f, 500.f};
inline constexpr SettingRange kExciterAmount{0.3f, 0.f, 1.f};
inline constexpr SettingRange kSpectralAmount{0.12f, 0.f, 1.f};
inline constexpr SettingRange kSpectralFreqHz{10000.f, 2000.f, 16000.f};
inline constexpr SettingRange kLoudnessTargetLufs{-16.f, -30.f, -6.f};
inline constexpr float kLoudnessWindowMs = 400.f;
inline constexpr SettingRange kLimiterThresholdDb{-1.f, -6.f, 0.f};
inline constexpr SettingRange kLimiterReleaseMs{10.f, 1.f, 100.f};
inline constexpr SettingRange kBreathAmount{0.5f, 0.f, 1.f};
inline constexpr float kBreathDetectLevel = 0.15f;

// The chain's numeric settings: the one key by which the player, the settings files and the commands name each.
enum class Setting : std::uint8_t {
  NoiseGateThreshold,
  NoiseGateAttack,
  NoiseGateRelease,
  DenoiserThreshold,
  CompressorThreshold,
  CompressorRatio,
  CompressorAttack,
  CompressorRelease,
  ExciterAmount,
  SpectralAmount,
  SpectralFreq,
  LoudnessTarget,
  LimiterThreshold,
  LimiterRelease,
  BreathAmount,
};
inline constexpr std::size_t kSettingCount = 15;

struct SettingEntry {
  Setting key;
  SettingRange range;
};
inline constexpr std::array<SettingEntry, kSettingCount> kSettings = {{
    {Setting::NoiseGateThreshold, kNoiseGateThresholdDb},
    {Setting::NoiseGateAttack, kNoiseGateAttackMs},
    {Setting::NoiseGateRelease, kNoiseGateReleaseMs},
    {Setting::DenoiserThreshold, kDenoiserThresholdDb},
    {Setting::CompressorThreshold, kCompressorThresholdDb},
    {Setting::CompressorRatio, kCompressorRatio},
    {Setting::CompressorAttack, kCompressorAttackMs},
    {Setting::CompressorRelease, kCompressorReleaseMs},
    {Setting::ExciterAmount, kExciterAmount},
    {Setting::SpectralAmount, kSpectralAmount},
    {Setting::SpectralFreq, kSpectralFreqHz},
    {Setting::LoudnessTarget, kLoudnessTargetLufs},
    {Setting::LimiterThreshold, kLimiterThresholdDb},
    {Setting::LimiterRelease, kLimiterReleaseMs},
    {Setting::BreathAmount, kBreathAmount},
}};

constexpr std::size_t index_of(Setting s) { return static_cast<std::size_t>(s); }
constexpr const SettingRange& range_of(Setting s) { return kSettings[index_of(s)].range; }

// The stages with an on/off flag (the high-pass always runs), and whether a new chain runs them.
enum class Stage : std::uint8_t {
  Equalizer,
  NoiseGate,
  Denoiser,
  Compressor,
  Exciter,
  SpectralEnhancer,
  Loudness,
  Limiter,
  Breath,
};
inline constexpr std::size_t kStageCount = 9;

struct StageEntry {
  Stage key;
  bool starts_on;
};
inline constexpr std::array<StageEntry, kStageCount> kStages = {{
    {Stage::Equalizer, true},
    {Stage::NoiseGate, false},
    {Stage::Denoiser, false},
    {Stage::Compressor, false},
    {Stage::Exciter, false},
    {Stage::SpectralEnhancer, true},
    {Stage::Loudness, false},
    {Stage::Limiter, true},
    {Stage::Breath, false},
}};

constexpr std::size_t index_of(Stage s) { return static_cast<std::size_t>(s); }
constexpr bool starts_on(Stage s) { return kStages[index_of(s)].starts_on; }

// Both tables are indexed by their key.
constexpr bool tables_in_key_order() {
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    if (index_of(kSettings[i].key) != i) return false;
  }
  for (std::size_t i = 0; i < kStageCount; ++i) {
    if (index_of(kStages[i].key) != i) return false;
  }
  return true;
}
static_assert(tables_in_key_order());

// The larger of the lower bound and the value, then the smaller of the upper bound and that; NaN gives the lower
// bound.
inline float clamp_setting(float value, const SettingRange& r) {
  float v = (value > r.lo) ? value : r.lo;  // NaN compares false and falls to the lower bound
  return (v < r.hi) ? v : r.hi;
}

}  // namespace voxantra::chain
