#pragma once
// The signal stages of the voice chain, one sample at a time. Each stage holds only its signal state; the chain
// hands it the settings of the current block, already turned into coefficients. The chain runs the enabled stages
// sample by sample in two passes over the block, the filters and then the level stages (the result is the same as
// running each stage over the whole block in turn, since no stage looks at another's state), which lets the
// processor overlap the stages' recursions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "band_design.h"
#include "chain_defaults.h"

namespace voxantra::chain {

// A time constant of `ms` milliseconds as a one-pole coefficient at `sample_rate`.
float time_constant(float ms, float sample_rate);
// 10^(db / 20).
float db_to_linear(float db);

struct HighPassStage {
  Biquad c;
  BiquadState state;
  void reset() { state = {}; }
  float step(float x) { return static_cast<float>(state.step(c, x)); }
};

// Ten peaking bands in series. A band that was never set is exactly transparent and is skipped; once set it joins
// the running bands with its output history equal to its input history, which is what running it transparently
// all along would have left.
class EqualizerStage {
 public:
  struct History {
    double z1 = 0.0, z2 = 0.0;
  };

  void reset() {
    input_ = {};
    outputs_ = {};
  }
  // Installs new coefficients for band k (called between blocks).
  void set_band(std::size_t k, const Biquad& c);

  float step(float in) {
    double x = in;
    History prev = input_;  // history of the signal entering the next running band
    input_ = {x, prev.z1};
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t k = running_[i];
      const Biquad& c = bands_[k];
      History& out = outputs_[k];
      // The history terms first: only b0 * x waits for the previous band's result.
      const double y = (c.b1 * prev.z1 + c.b2 * prev.z2 - c.a1 * out.z1 - c.a2 * out.z2) + c.b0 * x;
      prev = out;
      out = {y, out.z1};
      x = y;
    }
    return static_cast<float>(x);
  }

 private:
  std::array<Biquad, kBandCount> bands_{};
  std::array<History, kBandCount> outputs_{};
  History input_;
  std::array<std::size_t, kBandCount> running_{};
  std::size_t count_ = 0;
};

// Opens on samples above the threshold and closes below it, with separate attack and release.
struct NoiseGateStage {
  struct Params {
    float threshold, attack, release;
  };
  float gain = 0.f;
  void reset() { gain = 0.f; }
  float step(float x, const Params& p) {
    const float t = std::fabs(x) > p.threshold ? 1.f : 0.f;
    const float k = gain < t ? p.attack : p.release;
    gain = k * (gain - t) + t;
    return gain * x;
  }
};

// A gate whose threshold follows a tracked noise floor, with a soft knee between 1.5 and 2 times the floor.
struct DenoiserStage {
  struct Params {
    float threshold, attack, release;
  };
  float gain = 0.f;
  float floor = kDenoiserInitialFloor;
  void reset() {
    gain = 0.f;
    floor = kDenoiserInitialFloor;
  }
  float step(float x, const Params& p) {
    const float a = std::fabs(x);
    if (3.f * floor > a) floor = 0.999f * floor + 0.001f * a;
    float upper = std::max(p.threshold, 2.f * floor);
    if (std::isnan(upper)) upper = p.threshold;
    const float lower = 1.5f * floor;
    float t = 0.f;
    if (a > upper) {
      t = 1.f;
    } else if (a > lower) {
      t = (a - lower) / (upper - lower);
    }
    const float k = gain < t ? p.attack : p.release;
    gain = k * (gain - t) + t;
    return gain * x;
  }
};

struct CompressorStage {
  struct Params {
    float threshold, ratio, attack, release;
  };
  float envelope = 0.f;  // starts closed, so a freshly enabled compressor fades in over its release
  void reset() { envelope = 0.f; }
  float step(float x, const Params& p) {
    float t = 1.f;
    if (x != 0.f) {
      const float a = std::fabs(x);
      if (a > p.threshold) t = (p.threshold + (a - p.threshold) / p.ratio) / a;
    }
    const float k = t < envelope ? p.attack : p.release;
    envelope = k * (envelope - t) + t;
    return envelope * x;
  }
};

inline float excite(float x, float amount) { return x + amount * x * x * x; }

// First-order high shelf: gain 1 at 0 Hz, rising above the corner with the amount.
struct SpectralEnhancerStage {
  struct Params {
    float c0, c1;
  };
  static Params params(float amount, float freq_hz, float sample_rate);
  float x1 = 0.f;
  void reset() { x1 = 0.f; }
  float step(float x, const Params& p) {
    const float y = p.c0 * x + p.c1 * x1;
    x1 = x;
    return y;
  }
};

// Short-term loudness over a sliding window steering a smoothed gain toward the target. The window's storage is
// owned by the chain (allocated once); the stage keeps its position and running sum.
struct LoudnessStage {
  struct Params {
    float scale;  // 10^((target + 0.691) / 20)
  };
  static Params params(float target_lufs);
  std::size_t index = 0;
  float sum = 0.f;  // running sum of squares, updated in place
  bool filled = false;
  float gain = 1.f;
  void reset() {
    index = 0;
    sum = 0.f;
    filled = false;
    gain = 1.f;
  }
  float step(float x, std::span<float> ring, const Params& p) {
    const float old = ring[index];
    ring[index] = x;
    sum = sum - old * old + x * x;
    if (++index == ring.size()) {
      index = 0;
      filled = true;
    }
    const std::size_t h = filled ? ring.size() : index;
    // 10^((target - L) / 20) with L = 10 log10(mean) - 0.691 is scale / sqrt(mean); no measurable level yet means
    // L is the target itself.
    float factor = 1.f;
    if (h > 0) {
      const float mean = sum / static_cast<float>(h);
      if (mean > 0.f) factor = p.scale / std::sqrt(mean);
    }
    gain = 0.9f * gain + 0.1f * factor;
    return x * std::clamp(gain, 0.1f, 10.f);
  }
};

struct LimiterStage {
  struct Params {
    float threshold, release;
  };
  float envelope = 0.f;
  void reset() { envelope = 0.f; }
  float step(float x, const Params& p) {
    const float a = std::fabs(x);
    envelope = a > envelope ? a : a + (envelope - a) * p.release;
    if (envelope <= p.threshold) return x;
    // Rounding of x * (T / v) can land one step above T; the ceiling is a promise.
    return std::clamp(x * (p.threshold / envelope), -p.threshold, p.threshold);
  }
};

// Softens low-frequency swells (breaths) once they have lasted a few samples.
struct BreathStage {
  struct Params {
    float amount, k;  // k = 200 / sample rate
  };
  float lp = 0.f;
  std::uint32_t count = 0;
  bool active = false;
  void reset() {
    lp = 0.f;
    count = 0;
    active = false;
  }
  float step(float x, const Params& p) {
    lp = lp + (x - lp) * p.k;
    const float a = std::fabs(lp);
    if (a > kBreathDetectLevel) {
      ++count;
      if (count > 3) active = true;
    } else {
      if (count < 2) active = false;
      if (count > 0) --count;
    }
    if (!active) return x;
    return 0.3f * lp + (1.f - std::min(1.f, a / kBreathDetectLevel) * p.amount) * (x - lp);
  }
};

}  // namespace voxantra::chain
