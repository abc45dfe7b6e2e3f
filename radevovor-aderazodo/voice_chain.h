#pragma once
// VoiceChain: the fixed series of stages that colours the model's speech before playback: an 80 Hz high-pass, a
// ten-band equalizer, noise gate, denoiser, compressor, exciter, spectral enhancer, loudness normaliser, limiter and
// breath controller, each with its own on/off flag.
//
// Threads: one thread runs `process`; any other thread may call the setters, getters, flags and `reset` at the
// same time. Settings cross as atomics and are picked up at the start of the next block, so `process` never waits
// for the settings side and never allocates.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chain_defaults.h"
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
  void reset();

  float sample_rate() const { return sample_rate_; }

  // Equalizer band gains in dB, lowest band first.
  std::array<float, kBandCount> gains() const;
  // Band index above 9: ignored. The gain is clamped to -12..12 dB.
  void set_gain(std::size_t band, float gain_db);
  // The first ten values (fewer for a shorter sequence) to bands 0, 1, ... as set_gain.
  void set_all_gains(std::span<const float> gains_db);

  // Parameter setters: each clamps to its range (chain_defaults.h).
  void noise_gate_set_threshold(float db);
  void noise_gate_set_attack(float ms);
  void noise_gate_set_release(float ms);
  void denoiser_set_threshold(float db);
  void compressor_set_threshold(float db);
  void compressor_set_ratio(float ratio);
  void compressor_set_attack(float ms);
  void compressor_set_release(float ms);
  void exciter_set_amount(float amount);
  void spectral_enhancer_set_amount(float amount);
  void spectral_enhancer_set_frequency(float hz);
  void loudness_set_target(float lufs);
  void limiter_set_threshold(float db);
  void limiter_set_release(float ms);
  void breath_controller_set_amount(float amount);

  // The settings as stored (after clamping).
  float noise_gate_threshold() const { return load(noise_gate_threshold_); }
  float noise_gate_attack() const { return load(noise_gate_attack_); }
  float noise_gate_release() const { return load(noise_gate_release_); }
  float denoiser_threshold() const { return load(denoiser_threshold_); }
  float compressor_threshold() const { return load(compressor_threshold_); }
  float compressor_ratio() const { return load(compressor_ratio_); }
  float compressor_attack() const { return load(compressor_attack_); }
  float compressor_release() const { return load(compressor_release_); }
  float exciter_amount() const { return load(exciter_amount_); }
  float spectral_amount() const { return load(spectral_amount_); }
  float spectral_freq() const { return load(spectral_freq_); }
  float loudness_target() const { return load(loudness_target_); }
  float limiter_threshold() const { return load(limiter_threshold_); }
  float limiter_release() const { return load(limiter_release_); }
  float breath_amount() const { return load(breath_amount_); }

  // Stage flags. The high-pass (and the DC tracker) always run.
  bool eq_enabled() const { return load(eq_enabled_); }
  void set_eq_enabled(bool on) { store(eq_enabled_, on); }
  bool noise_gate_enabled() const { return load(noise_gate_enabled_); }
  void set_noise_gate_enabled(bool on) { store(noise_gate_enabled_, on); }
  bool denoiser_enabled() const { return load(denoiser_enabled_); }
  void set_denoiser_enabled(bool on) { store(denoiser_enabled_, on); }
  bool compressor_enabled() const { return load(compressor_enabled_); }
  void set_compressor_enabled(bool on) { store(compressor_enabled_, on); }
  bool exciter_enabled() const { return load(exciter_enabled_); }
  void set_exciter_enabled(bool on) { store(exciter_enabled_, on); }
  bool spectral_enabled() const { return load(spectral_enabled_); }
  void set_spectral_enabled(bool on) { store(spectral_enabled_, on); }
  bool loudness_enabled() const { return load(loudness_enabled_); }
  void set_loudness_enabled(bool on) { store(loudness_enabled_, on); }
  bool limiter_enabled() const { return load(limiter_enabled_); }
  void set_limiter_enabled(bool on) { store(limiter_enabled_, on); }
  bool breath_enabled() const { return load(breath_enabled_); }
  void set_breath_enabled(bool on) { store(breath_enabled_, on); }

 private:
  template <class T>
  static T load(const std::atomic<T>& a) {
    return a.load(std::memory_order_relaxed);
  }
  template <class T>
  static void store(std::atomic<T>& a, T v) {
    a.store(v, std::memory_order_relaxed);
  }

  // Processing side only.
  void redesign_changed_bands();
  void clear_states();

  const float sample_rate_;

  // Settings side: written by setters, read once per block.
  std::array<std::atomic<float>, kBandCount> gains_;
  std::atomic<float> noise_gate_threshold_{chain::kNoiseGateThresholdDb.initial};
  std::atomic<float> noise_gate_attack_{chain::kNoiseGateAttackMs.initial};
  std::atomic<float> noise_gate_release_{chain::kNoiseGateReleaseMs.initial};
  std::atomic<float> denoiser_threshold_{chain::kDenoiserThresholdDb.initial};
  std::atomic<float> compressor_threshold_{chain::kCompressorThresholdDb.initial};
  std::atomic<float> compressor_ratio_{chain::kCompressorRatio.initial};
  std::atomic<float> compressor_attack_{chain::kCompressorAttackMs.initial};
  std::atomic<float> compressor_release_{chain::kCompressorReleaseMs.initial};
  std::atomic<float> exciter_amount_{chain::kExciterAmount.initial};
  std::atomic<float> spectral_amount_{chain::kSpectralAmount.initial};
  std::atomic<float> spectral_freq_{chain::kSpectralFreqHz.initial};
  std::atomic<float> loudness_target_{chain::kLoudnessTargetLufs.initial};
  std::atomic<float> limiter_threshold_{chain::kLimiterThresholdDb.initial};
  std::atomic<float> limiter_release_{chain::kLimiterReleaseMs.initial};
  std::atomic<float> breath_amount_{chain::kBreathAmount.initial};
  std::atomic<bool> eq_enabled_{true};
  std::atomic<bool> noise_gate_enabled_{false};
  std::atomic<bool> denoiser_enabled_{false};
  std::atomic<bool> compressor_enabled_{false};
  std::atomic<bool> exciter_enabled_{false};
  std::atomic<bool> spectral_enabled_{true};
  std::atomic<bool> loudness_enabled_{false};
  std::atomic<bool> limiter_enabled_{true};
  std::atomic<bool> breath_enabled_{false};
  std::atomic<std::uint32_t> reset_requests_{0};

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
