#pragma once
// VoiceChain: the fixed series of stages that colours the model's speech before playback: an 80 Hz high-pass, a
// ten-band equalizer, noise gate, denoiser, compressor, exciter, spectral enhancer, loudness normaliser, limiter and
// breath controller, each with its own on/off flag.
//
// Threads: one thread runs `process`; any other thread may use `settings()` and `reset` at the same time. Settings
// cross as atomics and are picked up at the start of the next block, so `process` never waits for the settings side
// and never allocates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chain_defaults.h"
#include "chain_settings.h"
#include "chain_stages.h"

namespace voxantra {

class VoiceChain {
 public:
  static constexpr std::size_t kBandCount = chain::kBandCount;

  explicit VoiceChain(float sample_rate);
  VoiceChain(const VoiceChain&) = delete;
  VoiceChain& operator=(const VoiceChain&) = delete;

  // Runs the enabled stages over the block in place. An empty block changes nothing.
  void process(std::span<float> block);
  // Clears every signal state (filters, envelopes, loudness window) before the next block; settings, flags and
  // gains stay.
  void reset() { settings_.reset(); }

  float sample_rate() const { return sample_rate_; }

  // Every setting, flag and band gain, keyed by chain_defaults.h; safe from any thread.
  ChainSettings& settings() { return settings_; }
  const ChainSettings& settings() const { return settings_; }

 private:
  // Processing side only.
  void redesign_changed_bands();
  void clear_states();

  const float sample_rate_;

  // Settings side: written by any thread, read once per block.
  ChainSettings settings_;

  // Processing side: the gains the band coefficients were designed for, and the stages' signal states.
  std::array<float, kBandCount> designed_gains_{};
  std::uint32_t resets_done_ = 0;
  chain::HighPassStage high_pass_;
  chain::EqualizerStage equalizer_;
  chain::NoiseGateStage noise_gate_;
  chain::DenoiserStage denoiser_;
  chain::CompressorStage compressor_;
  chain::SpectralEnhancerStage spectral_;
  chain::LoudnessStage loudness_;
  std::vector<float> loudness_ring_;  // sized once at creation
  chain::LimiterStage limiter_;
  chain::BreathStage breath_;
};

}  // namespace voxantra
