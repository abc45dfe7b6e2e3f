#pragma once
// The signal stages of the voice chain. Each holds only its signal state; the chain hands it the settings of the
// current block, already turned into coefficients. None allocates while running.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "band_design.h"
#include "chain_defaults.h"

namespace voxantra::chain {

// A time constant of `ms` milliseconds as a one-pole coefficient at `sample_rate`.
float time_constant(float ms, float sample_rate);
// 10^(db / 20).
float db_to_linear(float db);

struct HighPassStage {
  Biquad coefficients;
  BiquadState state;
  void reset() { state = {}; }
  void run(std::span<float> block);
};

struct EqualizerStage {
  std::array<Biquad, kBandCount> bands{};
  std::array<BiquadState, kBandCount> states{};
  void reset() { states = {}; }
  void run(std::span<float> block);
};

// Opens on samples above the threshold and closes below it, with separate attack and release.
struct NoiseGateStage {
  float gain = 0.f;
  void reset() { gain = 0.f; }
  void run(std::span<float> block, float threshold, float attack, float release);
};

// A gate whose threshold follows a tracked noise floor, with a soft knee between 1.5 and 2 times the floor.
struct DenoiserStage {
  float gain = 0.f;
  float floor = kDenoiserInitialFloor;
  void reset() {
    gain = 0.f;
    floor = kDenoiserInitialFloor;
  }
  void run(std::span<float> block, float threshold, float attack, float release);
};

struct CompressorStage {
  float envelope = 0.f;  // starts closed, so a freshly enabled compressor fades in over its release
  void reset() { envelope = 0.f; }
  void run(std::span<float> block, float threshold, float ratio, float attack, float release);
};

void run_exciter(std::span<float> block, float amount);

// First-order high shelf: gain 1 at 0 Hz, rising above the corner with the amount.
struct SpectralEnhancerStage {
  float x1 = 0.f;
  void reset() { x1 = 0.f; }
  void run(std::span<float> block, float amount, float freq_hz, float sample_rate);
};

// Short-term loudness over a sliding window steering a smoothed gain toward the target.
struct LoudnessStage {
  std::vector<float> ring;  // sized once at creation
  std::size_t index = 0;
  float sum = 0.f;          // running sum of squares, updated in place
  bool filled = false;
  float gain = 1.f;
  void reset();
  void run(std::span<float> block, float target_lufs);
};

struct LimiterStage {
  float envelope = 0.f;
  void reset() { envelope = 0.f; }
  void run(std::span<float> block, float threshold, float release);
};

// Softens low-frequency swells (breaths) once they have lasted a few samples.
struct BreathStage {
  float lp = 0.f;
  std::uint32_t count = 0;
  bool active = false;
  void reset() {
    lp = 0.f;
    count = 0;
    active = false;
  }
  void run(std::span<float> block, float amount, float sample_rate);
};

}  // namespace voxantra::chain
