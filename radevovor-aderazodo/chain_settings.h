#pragma once
// ChainSettings: every setting of the voice chain (numeric settings, stage flags, band gains, reset requests) keyed
// by chain_defaults.h's tables. Each is an atomic: any thread writes it without a lock, and the processing side reads
// it once at the start of its next block, so the audio thread never waits for the settings side.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "chain_defaults.h"

namespace voxantra {

class ChainSettings {
 public:
  ChainSettings();
  ChainSettings(const ChainSettings&) = delete;
  ChainSettings& operator=(const ChainSettings&) = delete;

  // The setting as stored (after clamping).
  float get(chain::Setting s) const { return values_[chain::index_of(s)].load(std::memory_order_relaxed); }
  // Clamps to the setting's range (chain::range_of) and stores.
  void set(chain::Setting s, float value);

  bool enabled(chain::Stage s) const { return flags_[chain::index_of(s)].load(std::memory_order_relaxed); }
  void set_enabled(chain::Stage s, bool on) { flags_[chain::index_of(s)].store(on, std::memory_order_relaxed); }

  // Equalizer band gains in dB, lowest band first.
  std::array<float, chain::kBandCount> gains() const;
  // A band above 9 answers 0 dB.
  float gain(std::uint64_t band) const;
  // A band above 9 is ignored; the gain is clamped to -12..12 dB.
  void set_gain(std::uint64_t band, float gain_db);
  // The first ten values (fewer for a shorter sequence) to bands 0, 1, ... as set_gain.
  void set_all_gains(std::span<const float> gains_db);

  // Asks the processing side to clear its signal states before its next block; settings, flags and gains stay.
  void reset() { reset_requests_.fetch_add(1, std::memory_order_relaxed); }
  std::uint32_t reset_requests() const { return reset_requests_.load(std::memory_order_relaxed); }

 private:
  std::array<std::atomic<float>, chain::kSettingCount> values_;
  std::array<std::atomic<bool>, chain::kStageCount> flags_;
  std::array<std::atomic<float>, chain::kBandCount> gains_;
  std::atomic<std::uint32_t> reset_requests_{0};
};

}  // namespace voxantra
