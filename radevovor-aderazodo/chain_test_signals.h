#pragma once
// Test helpers: test signals, running a chain in 40 ms blocks, and measuring the level of one frequency.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "voice_chain.h"

namespace voxantra::testing {

inline std::vector<float> sine(float freq_hz, float amplitude, float sample_rate, std::size_t count) {
  std::vector<float> out(count);
  const double w = 2.0 * std::numbers::pi * freq_hz / sample_rate;
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(amplitude * std::sin(w * static_cast<double>(i)));
  return out;
}

// Runs the signal through the chain in blocks of 40 ms, as the player hands it chunks.
inline void run_in_blocks(VoiceChain& chain, std::span<float> signal) {
  const auto block = static_cast<std::size_t>(chain.sample_rate() * 0.04f);
  for (std::size_t at = 0; at < signal.size(); at += block) {
    chain.process(signal.subspan(at, std::min(block, signal.size() - at)));
  }
}

// Amplitude of the component at `freq_hz` over the last `periods` whole periods (single-bin DFT).
inline double amplitude_at(std::span<const float> signal, float freq_hz, float sample_rate, std::size_t periods) {
  const auto period = static_cast<std::size_t>(std::lround(sample_rate / freq_hz));
  const std::size_t n = std::min(signal.size(), period * periods);
  const std::size_t start = signal.size() - n;
  const double w = 2.0 * std::numbers::pi * freq_hz / sample_rate;
  std::complex<double> acc = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    acc += static_cast<double>(signal[start + i]) * std::polar(1.0, -w * static_cast<double>(i));
  return 2.0 * std::abs(acc) / static_cast<double>(n);
}

inline double to_db(double ratio) { return 20.0 * std::log10(ratio); }

// Gain in dB of the chain for a steady sine (one second, measured over the last half).
inline double gain_db(VoiceChain& chain, float freq_hz, float amplitude = 0.25f) {
  const float rate = chain.sample_rate();
  auto signal = sine(freq_hz, amplitude, rate, static_cast<std::size_t>(rate));
  run_in_blocks(chain, signal);
  const auto periods = static_cast<std::size_t>(std::max(1.0f, 0.5f * freq_hz));
  return to_db(amplitude_at(signal, freq_hz, rate, periods) / amplitude);
}

// A chain with every optional stage off: only the fixed high-pass runs.
inline void all_stages_off(VoiceChain& chain) {
  chain.settings().set_enabled(chain::Stage::Equalizer, false);
  chain.settings().set_enabled(chain::Stage::SpectralEnhancer, false);
  chain.settings().set_enabled(chain::Stage::Limiter, false);
}

inline float peak(std::span<const float> signal) {
  float p = 0.f;
  for (float x : signal) p = std::max(p, std::fabs(x));
  return p;
}

}  // namespace voxantra::testing
