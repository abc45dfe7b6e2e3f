#pragma once
// The chain's starting values and the ranges its setters clamp to, in one place so tests can compare against them.
#include <array>
#include <cstddef>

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

// The larger of the lower bound and the value, then the smaller of the upper bound and that; NaN gives the lower
// bound.
inline float clamp_setting(float value, const SettingRange& r) {
  float v = (value > r.lo) ? value : r.lo;  // NaN compares false and falls to the lower bound
  return (v < r.hi) ? v : r.hi;
}

}  // namespace voxantra::chain
