/*
 * Fills the atomics from the default tables and clamps each numeric value as it is written, so
 * readers take settings and gains as stored. Relaxed order is used throughout: each value stands
 * alone, and a snapshot from gains() may mix old and new bands.
 */
#include "chain_settings.h"

#include <algorithm>

namespace voxantra {

using namespace chain;

ChainSettings::ChainSettings() {
  for (const SettingEntry& e : kSettings) values_[index_of(e.key)].store(e.range.initial, std::memory_order_relaxed);
  for (const StageEntry& e : kStages) flags_[index_of(e.key)].store(e.starts_on, std::memory_order_relaxed);
  for (auto& g : gains_) g.store(kBandGainDb.initial, std::memory_order_relaxed);
}

void ChainSettings::set(Setting s, float value) {
  values_[index_of(s)].store(clamp_setting(value, range_of(s)), std::memory_order_relaxed);
}

std::array<float, kBandCount> ChainSettings::gains() const {
  std::array<float, kBandCount> out{};
  for (std::size_t k = 0; k < kBandCount; ++k) out[k] = gains_[k].load(std::memory_order_relaxed);
  return out;
}

float ChainSettings::gain(std::uint64_t band) const {
  return band < kBandCount ? gains_[band].load(std::memory_order_relaxed) : 0.f;
}

void ChainSettings::set_gain(std::uint64_t band, float gain_db) {
  // Tested at the full 64 bits before indexing, so 1 << 32 is refused instead of wrapping to band
  // 0.
  if (band >= kBandCount) return;
  gains_[band].store(clamp_setting(gain_db, kBandGainDb), std::memory_order_relaxed);
}

void ChainSettings::set_all_gains(std::span<const float> gains_db) {
  const std::size_t n = std::min(gains_db.size(), kBandCount);
  for (std::size_t k = 0; k < n; ++k) set_gain(k, gains_db[k]);
}

}  // namespace voxantra
