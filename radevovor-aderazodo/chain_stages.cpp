#include "chain_stages.h"

#include <numbers>

namespace voxantra::chain {

float time_constant(float ms, float sample_rate) {
  return static_cast<float>(std::exp(-1.0 / (static_cast<double>(ms) * sample_rate / 1000.0)));
}

float db_to_linear(float db) { return std::pow(10.f, db / 20.f); }

void EqualizerStage::set_band(std::size_t k, const Biquad& c) {
  bands_[k] = c;
  if (c.is_flat()) return;  // a transparent band joins nothing; a running band stays running
  const auto end = running_.begin() + static_cast<std::ptrdiff_t>(count_);
  if (std::find(running_.begin(), end, k) != end) return;
  // Joining: its output history is its input history, the output of the nearest running band below it.
  History below = input_;
  for (std::size_t i = 0; i < count_ && running_[i] < k; ++i) below = outputs_[running_[i]];
  outputs_[k] = below;
  auto at = std::upper_bound(running_.begin(), end, k);
  std::copy_backward(at, end, end + 1);
  *at = k;
  ++count_;
}

SpectralEnhancerStage::Params SpectralEnhancerStage::params(float amount, float freq_hz, float sample_rate) {
  const float w0 = 2.f * std::numbers::pi_v<float> * freq_hz / sample_rate;
  const float a = std::pow(10.f, 6.f * amount / 20.f);
  const float alpha = w0 * 0.5f * 1.3535534f;
  const float b0 = 1.f + alpha * a;
  const float b2 = 1.f - alpha * a;
  const float a0 = 1.f + alpha / a;
  const float a2 = 1.f - alpha / a;
  return {b0 / a0, (b2 - a2) / a0};
}

LoudnessStage::Params LoudnessStage::params(float target_lufs) {
  return {std::pow(10.f, (target_lufs + 0.691f) / 20.f)};
}

}  // namespace voxantra::chain
