#include "chain_stages.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxantra::chain {

float time_constant(float ms, float sample_rate) {
  return static_cast<float>(std::exp(-1.0 / (static_cast<double>(ms) * sample_rate / 1000.0)));
}

float db_to_linear(float db) { return std::pow(10.f, db / 20.f); }

void HighPassStage::run(std::span<float> block) {
  const Biquad c = coefficients;
  BiquadState s = state;
  for (float& x : block) x = static_cast<float>(s.step(c, x));
  state = s;
}

void EqualizerStage::run(std::span<float> block) {
  // Local copies let the compiler keep coefficients and states in registers across the sample loop.
  const std::array<Biquad, kBandCount> c = bands;
  std::array<BiquadState, kBandCount> s = states;
  for (float& x : block) {
    double v = x;
    for (std::size_t k = 0; k < kBandCount; ++k) v = s[k].step(c[k], v);
    x = static_cast<float>(v);
  }
  states = s;
}

void NoiseGateStage::run(std::span<float> block, float threshold, float attack, float release) {
  float g = gain;
  for (float& x : block) {
    const float t = std::fabs(x) > threshold ? 1.f : 0.f;
    const float k = g < t ? attack : release;
    g = k * (g - t) + t;
    x *= g;
  }
  gain = g;
}

void DenoiserStage::run(std::span<float> block, float threshold, float attack, float release) {
  float g = gain;
  float nf = floor;
  for (float& x : block) {
    const float a = std::fabs(x);
    if (3.f * nf > a) nf = 0.999f * nf + 0.001f * a;
    float upper = std::max(threshold, 2.f * nf);
    if (std::isnan(upper)) upper = threshold;
    const float lower = 1.5f * nf;
    float t;
    if (a > upper) {
      t = 1.f;
    } else if (a > lower) {
      t = (a - lower) / (upper - lower);
    } else {
      t = 0.f;
    }
    const float k = g < t ? attack : release;
    g = k * (g - t) + t;
    x *= g;
  }
  gain = g;
  floor = nf;
}

void CompressorStage::run(std::span<float> block, float threshold, float ratio, float attack, float release) {
  float e = envelope;
  for (float& x : block) {
    float t = 1.f;
    if (x != 0.f) {
      const float a = std::fabs(x);
      if (a > threshold) t = (threshold + (a - threshold) / ratio) / a;
    }
    const float k = t < e ? attack : release;
    e = k * (e - t) + t;
    x *= e;
  }
  envelope = e;
}

void run_exciter(std::span<float> block, float amount) {
  for (float& x : block) x = x + amount * x * x * x;
}

void SpectralEnhancerStage::run(std::span<float> block, float amount, float freq_hz, float sample_rate) {
  const float w0 = 2.f * std::numbers::pi_v<float> * freq_hz / sample_rate;
  const float a = std::pow(10.f, 6.f * amount / 20.f);
  const float alpha = w0 * 0.5f * 1.3535534f;
  const float b0 = 1.f + alpha * a;
  const float b2 = 1.f - alpha * a;
  const float a0 = 1.f + alpha / a;
  const float a2 = 1.f - alpha / a;
  const float c0 = b0 / a0;
  const float c1 = (b2 - a2) / a0;
  float prev = x1;
  for (float& x : block) {
    const float in = x;
    x = c0 * in + c1 * prev;
    prev = in;
  }
  x1 = prev;
}

void LoudnessStage::reset() {
  std::fill(ring.begin(), ring.end(), 0.f);
  index = 0;
  sum = 0.f;
  filled = false;
  gain = 1.f;
}

void LoudnessStage::run(std::span<float> block, float target_lufs) {
  const std::size_t w = ring.size();
  // 10^((target - L) / 20) with L = 10 log10(mean) - 0.691 is K / sqrt(mean): one square root per sample instead of
  // a logarithm and a power.
  const float k = std::pow(10.f, (target_lufs + 0.691f) / 20.f);
  float c = gain;
  float s = sum;
  for (float& x : block) {
    const float old = ring[index];
    ring[index] = x;
    s = s - old * old + x * x;
    if (++index == w) {
      index = 0;
      filled = true;
    }
    const std::size_t h = filled ? w : index;
    float factor = 1.f;  // no measurable level yet: the target itself
    if (h > 0) {
      const float mean = s / static_cast<float>(h);
      if (mean > 0.f) factor = k / std::sqrt(mean);
    }
    c = 0.9f * c + 0.1f * factor;
    x *= std::clamp(c, 0.1f, 10.f);
  }
  gain = c;
  sum = s;
}

void LimiterStage::run(std::span<float> block, float threshold, float release) {
  float v = envelope;
  for (float& x : block) {
    const float a = std::fabs(x);
    v = a > v ? a : a + (v - a) * release;
    if (v > threshold) {
      // Rounding of x * (T / v) can land one step above T; the ceiling is a promise.
      x = std::clamp(x * (threshold / v), -threshold, threshold);
    }
  }
  envelope = v;
}

void BreathStage::run(std::span<float> block, float amount, float sample_rate) {
  const float k = 200.f / sample_rate;
  float low = lp;
  std::uint32_t n = count;
  bool on = active;
  for (float& x : block) {
    low = low + (x - low) * k;
    const float a = std::fabs(low);
    if (a > kBreathDetectLevel) {
      ++n;
      if (n > 3) on = true;
    } else {
      if (n < 2) on = false;
      if (n > 0) --n;
    }
    if (on) x = 0.3f * low + (1.f - std::min(1.f, a / kBreathDetectLevel) * amount) * (x - low);
  }
  lp = low;
  count = n;
  active = on;
}

}  // namespace voxantra::chain
