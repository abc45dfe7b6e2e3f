/*
 * Forwards each equalizer and effect call of the EqEffectTarget interface to one setter of a
 * VoiceChain. It holds no settings, adds no locking and neither checks nor converts a value, so
 * limits and units are whatever the chain applies.
 */
#pragma once
// The voice chain behind the equalizer/effect setters, for callers that hold a chain without a player.
#include "audio/eq/eq_effect_target.h"
#include "voice_chain.h"

namespace voxantra {

// Calls made through this object take effect on the caller's chain at once; nothing is queued or
// kept here.
class VoiceChainEqTarget : public EqEffectTarget {
 public:
  // Keeps a reference and does not take ownership: the chain must outlive this object.
  explicit VoiceChainEqTarget(VoiceChain& chain) : chain_(chain) {}

  void eq_set_enabled(bool enabled) override { chain_.set_eq_enabled(enabled); }
  // The span is only a view of the caller's gains, handed on with its length unchecked.
  void eq_set_all_gains(std::span<const float> gains_db) override { chain_.set_all_gains(gains_db); }

  void denoiser_set_enabled(bool enabled) override { chain_.set_denoiser_enabled(enabled); }
  void denoiser_set_threshold(float threshold_db) override { chain_.denoiser_set_threshold(threshold_db); }
  // The chain's switches use shorter names than its value setters: set_spectral_enabled here, but
  // spectral_enhancer_set_amount below. The breath controller follows the same pattern.
  void spectral_enhancer_set_enabled(bool enabled) override { chain_.set_spectral_enabled(enabled); }
  void spectral_enhancer_set_amount(float amount) override { chain_.spectral_enhancer_set_amount(amount); }
  void spectral_enhancer_set_frequency(float freq_hz) override { chain_.spectral_enhancer_set_frequency(freq_hz); }
  void breath_controller_set_enabled(bool enabled) override { chain_.set_breath_enabled(enabled); }
  void breath_controller_set_amount(float amount) override { chain_.breath_controller_set_amount(amount); }
  void noise_gate_set_enabled(bool enabled) override { chain_.set_noise_gate_enabled(enabled); }
  void noise_gate_set_threshold(float threshold_db) override { chain_.noise_gate_set_threshold(threshold_db); }
  // Threshold and release are the gate values that can be set through this class; it has no setter
  // for the attack.
  void noise_gate_set_release(float release_ms) override { chain_.noise_gate_set_release(release_ms); }
  void compressor_set_enabled(bool enabled) override { chain_.set_compressor_enabled(enabled); }
  void compressor_set_threshold(float threshold_db) override { chain_.compressor_set_threshold(threshold_db); }
  void compressor_set_ratio(float ratio) override { chain_.compressor_set_ratio(ratio); }
  void compressor_set_attack(float attack_ms) override { chain_.compressor_set_attack(attack_ms); }
  void compressor_set_release(float release_ms) override { chain_.compressor_set_release(release_ms); }
  void exciter_set_enabled(bool enabled) override { chain_.set_exciter_enabled(enabled); }
  void exciter_set_amount(float amount) override { chain_.exciter_set_amount(amount); }
  void limiter_set_enabled(bool enabled) override { chain_.set_limiter_enabled(enabled); }
  void limiter_set_threshold(float threshold_db) override { chain_.limiter_set_threshold(threshold_db); }
  void limiter_set_release(float release_ms) override { chain_.limiter_set_release(release_ms); }
  void loudness_set_enabled(bool enabled) override { chain_.set_loudness_enabled(enabled); }
  void loudness_set_target(float lufs) override { chain_.loudness_set_target(lufs); }

 private:
  // Being a reference, it cannot be pointed at another chain later, and a copy of this object
  // drives the same chain.
  VoiceChain& chain_;
};

}  // namespace voxantra
