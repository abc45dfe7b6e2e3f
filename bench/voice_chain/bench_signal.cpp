/*
 * Builds the signal sample by sample from twelve harmonics of a gliding pitch, shapes it with
 * syllables and pauses, then scales the whole to the requested peak.
 */
#include "bench_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace voxantra::bench {

std::vector<float> speech_like(float sample_rate, float seconds, float peak_level) {
  const auto n = static_cast<std::size_t>(sample_rate * seconds);
  std::vector<float> out(n);
  std::mt19937 rng(1234);
  std::normal_distribution<float> noise(0.f, 1.f);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const double pitch = 140.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    // Phase is accumulated, because computing it as pitch times t would distort the glide: the
    // pitch changes with every sample.
    phase += 2.0 * std::numbers::pi * pitch / sample_rate;
    double voiced = 0.0;
    for (int h = 1; h <= 12; ++h) {
      // Harmonics near 700 Hz and 1200 Hz stand out, as formants would.
      const double f = h * pitch;
      const double weight = 1.0 / h + 0.6 * std::exp(-std::pow((f - 700.0) / 200.0, 2)) +
                            0.4 * std::exp(-std::pow((f - 1200.0) / 250.0, 2));
      voiced += weight * std::sin(h * phase);
    }
    // Syllables of about 200 ms, with a pause every couple of seconds.
    const double syllable = std::pow(std::sin(std::numbers::pi * std::fmod(t * 5.0, 1.0)), 2);
    // The last 0.3 s of each 2.3 s: t = 4.4 leaves 2.1, a pause.
    const bool pause = std::fmod(t, 2.3) > 2.0;
    const double breath = 0.02 * (1.0 - syllable) * noise(rng);
    out[i] = pause ? 0.001f * noise(rng) : static_cast<float>(voiced * syllable + breath);
  }
  float peak = 0.f;
  for (float x : out) peak = std::max(peak, std::fabs(x));
  // An empty or zero peak level would otherwise mean dividing by zero.
  if (peak > 0.f) {
    for (float& x : out) x *= peak_level / peak;
  }
  return out;
}

}  // namespace voxantra::bench
