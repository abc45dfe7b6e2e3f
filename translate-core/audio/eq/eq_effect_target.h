#pragma once
// The equalizer and effect setters that applying the saved settings needs. The audio player offers them; until a
// player exists the voice chain can stand behind them (VoiceChainEqTarget). Each setter clamps as the chain does.
#include <span>

namespace voxantra {

class EqEffectTarget {
 public:
  virtual ~EqEffectTarget() = default;

  virtual void eq_set_enabled(bool enabled) = 0;
  // The first ten gains (dB) go to bands 0 upwards; a shorter list leaves the other bands as they are.
  virtual void eq_set_all_gains(std::span<const float> gains_db) = 0;

  virtual void denoiser_set_enabled(bool enabled) = 0;
  virtual void denoiser_set_threshold(float threshold_db) = 0;
  virtual void spectral_enhancer_set_enabled(bool enabled) = 0;
  virtual void spectral_enhancer_set_amount(float amount) = 0;
  virtual void spectral_enhancer_set_frequency(float freq_hz) = 0;
  virtual void breath_controller_set_enabled(bool enabled) = 0;
  virtual void breath_controller_set_amount(float amount) = 0;
  virtual void noise_gate_set_enabled(bool enabled) = 0;
  virtual void noise_gate_set_threshold(float threshold_db) = 0;
  virtual void noise_gate_set_release(float release_ms) = 0;
  virtual void compressor_set_enabled(bool enabled) = 0;
  virtual void compressor_set_threshold(float threshold_db) = 0;
  virtual void compressor_set_ratio(float ratio) = 0;
  virtual void compressor_set_attack(float attack_ms) = 0;
  virtual void compressor_set_release(float release_ms) = 0;
  virtual void exciter_set_enabled(bool enabled) = 0;
  virtual void exciter_set_amount(float amount) = 0;
  virtual void limiter_set_enabled(bool enabled) = 0;
  virtual void limiter_set_threshold(float threshold_db) = 0;
  virtual void limiter_set_release(float release_ms) = 0;
  virtual void loudness_set_enabled(bool enabled) = 0;
  virtual void loudness_set_target(float lufs) = 0;
};

}  // namespace voxantra
