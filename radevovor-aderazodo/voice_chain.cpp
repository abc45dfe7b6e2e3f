#include "voice_chain.h"

#include <algorithm>
#include <cmath>

#include "denormal_guard.h"

namespace voxantra {

using namespace chain;

namespace {

std::size_t loudness_window(float sample_rate) {
  // The rate is truncated to whole hertz first; a rate that is not a sensible number still gets a window.
  if (!(sample_rate >= 1.f && sample_rate <= 1e7f)) return 1;
  const auto whole_rate = static_cast<std::size_t>(sample_rate);
  return std::max<std::size_t>(1, whole_rate * static_cast<std::size_t>(kLoudnessWindowMs) / 1000);
}

}  // namespace

VoiceChain::VoiceChain(float sample_rate) : sample_rate_(sample_rate) {
  for (auto& g : gains_) g.store(kBandGainDb.initial, std::memory_order_relaxed);
  high_pass_.c = design_high_pass(kHighPassHz, sample_rate_);
  loudness_ring_.assign(loudness_window(sample_rate_), 0.f);
}

std::array<float, VoiceChain::kBandCount> VoiceChain::gains() const {
  std::array<float, kBandCount> out{};
  for (std::size_t k = 0; k < kBandCount; ++k) out[k] = load(gains_[k]);
  return out;
}

void VoiceChain::set_gain(std::size_t band, float gain_db) {
  if (band >= kBandCount) return;
  store(gains_[band], clamp_setting(gain_db, kBandGainDb));
}

void VoiceChain::set_all_gains(std::span<const float> gains_db) {
  const std::size_t n = std::min(gains_db.size(), kBandCount);
  for (std::size_t k = 0; k < n; ++k) set_gain(k, gains_db[k]);
}

void VoiceChain::noise_gate_set_threshold(float db) {
  store(noise_gate_threshold_, clamp_setting(db, kNoiseGateThresholdDb));
}
void VoiceChain::noise_gate_set_attack(float ms) { store(noise_gate_attack_, clamp_setting(ms, kNoiseGateAttackMs)); }
void VoiceChain::noise_gate_set_release(float ms) {
  store(noise_gate_release_, clamp_setting(ms, kNoiseGateReleaseMs));
}
void VoiceChain::denoiser_set_threshold(float db) {
  store(denoiser_threshold_, clamp_setting(db, kDenoiserThresholdDb));
}
void VoiceChain::compressor_set_threshold(float db) {
  store(compressor_threshold_, clamp_setting(db, kCompressorThresholdDb));
}
void VoiceChain::compressor_set_ratio(float ratio) { store(compressor_ratio_, clamp_setting(ratio, kCompressorRatio)); }
void VoiceChain::compressor_set_attack(float ms) { store(compressor_attack_, clamp_setting(ms, kCompressorAttackMs)); }
void VoiceChain::compressor_set_release(float ms) {
  store(compressor_release_, clamp_setting(ms, kCompressorReleaseMs));
}
void VoiceChain::exciter_set_amount(float amount) { store(exciter_amount_, clamp_setting(amount, kExciterAmount)); }
void VoiceChain::spectral_enhancer_set_amount(float amount) {
  store(spectral_amount_, clamp_setting(amount, kSpectralAmount));
}
void VoiceChain::spectral_enhancer_set_frequency(float hz) {
  store(spectral_freq_, clamp_setting(hz, kSpectralFreqHz));
}
void VoiceChain::loudness_set_target(float lufs) { store(loudness_target_, clamp_setting(lufs, kLoudnessTargetLufs)); }
void VoiceChain::limiter_set_threshold(float db) { store(limiter_threshold_, clamp_setting(db, kLimiterThresholdDb)); }
void VoiceChain::limiter_set_release(float ms) { store(limiter_release_, clamp_setting(ms, kLimiterReleaseMs)); }
void VoiceChain::breath_controller_set_amount(float amount) {
  store(breath_amount_, clamp_setting(amount, kBreathAmount));
}

void VoiceChain::reset() { reset_requests_.fetch_add(1, std::memory_order_relaxed); }

void VoiceChain::clear_states() {
  high_pass_.reset();
  equalizer_.reset();
  noise_gate_.reset();
  denoiser_.reset();
  compressor_.reset();
  spectral_.reset();
  loudness_.reset();
  std::fill(loudness_ring_.begin(), loudness_ring_.end(), 0.f);
  limiter_.reset();
  breath_.reset();
}

void VoiceChain::redesign_changed_bands() {
  for (std::size_t k = 0; k < kBandCount; ++k) {
    const float g = load(gains_[k]);
    if (g == designed_gains_[k]) continue;
    designed_gains_[k] = g;
    equalizer_.set_band(k, design_peaking_band(kBandCentresHz[k], g, sample_rate_));
  }
}

void VoiceChain::process(std::span<float> block) {
  if (block.empty()) return;
  dsp::DenormalGuard flush_denormals;

  const std::uint32_t resets = reset_requests_.load(std::memory_order_relaxed);
  if (resets != resets_done_) {
    resets_done_ = resets;
    clear_states();
  }

  // One snapshot of the settings per block.
  const bool eq_on = load(eq_enabled_);
  const bool gate_on = load(noise_gate_enabled_);
  const bool denoiser_on = load(denoiser_enabled_);
  const bool compressor_on = load(compressor_enabled_);
  const bool exciter_on = load(exciter_enabled_);
  const bool spectral_on = load(spectral_enabled_);
  const bool loudness_on = load(loudness_enabled_);
  const bool limiter_on = load(limiter_enabled_);
  const bool breath_on = load(breath_enabled_);
  if (eq_on) redesign_changed_bands();
  const NoiseGateStage::Params gate_p{db_to_linear(load(noise_gate_threshold_)),
                                      time_constant(load(noise_gate_attack_), sample_rate_),
                                      time_constant(load(noise_gate_release_), sample_rate_)};
  const DenoiserStage::Params denoiser_p{db_to_linear(load(denoiser_threshold_)),
                                         time_constant(kDenoiserAttackMs, sample_rate_),
                                         time_constant(kDenoiserReleaseMs, sample_rate_)};
  const CompressorStage::Params compressor_p{db_to_linear(load(compressor_threshold_)), load(compressor_ratio_),
                                             time_constant(load(compressor_attack_), sample_rate_),
                                             time_constant(load(compressor_release_), sample_rate_)};
  const float exciter_amount = load(exciter_amount_);
  const auto spectral_p = SpectralEnhancerStage::params(load(spectral_amount_), load(spectral_freq_), sample_rate_);
  const auto loudness_p = LoudnessStage::params(load(loudness_target_));
  const LimiterStage::Params limiter_p{db_to_linear(load(limiter_threshold_)),
                                       time_constant(load(limiter_release_), sample_rate_)};
  const BreathStage::Params breath_p{load(breath_amount_), 200.f / sample_rate_};

  // Local copies keep the states in registers: the compiler cannot prove that writing a sample leaves them alone.
  HighPassStage high_pass = high_pass_;
  NoiseGateStage gate = noise_gate_;
  DenoiserStage denoiser = denoiser_;
  CompressorStage compressor = compressor_;
  SpectralEnhancerStage spectral = spectral_;
  LoudnessStage loudness = loudness_;
  LimiterStage limiter = limiter_;
  BreathStage breath = breath_;
  const std::span<float> ring(loudness_ring_);

  // The filters and the level stages run as two passes: each pass's recursions are short, so the processor keeps
  // several samples in flight.
  for (float& sample : block) {
    // A non-finite sample would stick in every recursive state until the next reset.
    float x = std::isfinite(sample) ? sample : 0.f;
    // The DC tracker's coefficient is fixed at 1, which makes it pass the signal unchanged: nothing to run.
    x = high_pass.step(x);
    if (eq_on) x = equalizer_.step(x);
    sample = x;
  }
  for (float& sample : block) {
    float x = sample;
    if (gate_on) x = gate.step(x, gate_p);
    if (denoiser_on) x = denoiser.step(x, denoiser_p);
    if (compressor_on) x = compressor.step(x, compressor_p);
    if (exciter_on) x = excite(x, exciter_amount);
    if (spectral_on) x = spectral.step(x, spectral_p);
    if (loudness_on) x = loudness.step(x, ring, loudness_p);
    if (limiter_on) x = limiter.step(x, limiter_p);
    if (breath_on) x = breath.step(x, breath_p);
    sample = x;
  }

  high_pass_ = high_pass;
  noise_gate_ = gate;
  denoiser_ = denoiser;
  compressor_ = compressor;
  spectral_ = spectral;
  loudness_ = loudness;
  limiter_ = limiter;
  breath_ = breath;
}

}  // namespace voxantra
