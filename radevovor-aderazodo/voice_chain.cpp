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
  high_pass_.c = design_high_pass(kHighPassHz, sample_rate_);
  loudness_ring_.assign(loudness_window(sample_rate_), 0.f);
}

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
  const auto gains = settings_.gains();
  for (std::size_t k = 0; k < kBandCount; ++k) {
    const float g = gains[k];
    if (g == designed_gains_[k]) continue;
    designed_gains_[k] = g;
    equalizer_.set_band(k, design_peaking_band(kBandCentresHz[k], g, sample_rate_));
  }
}

void VoiceChain::process(std::span<float> block) {
  if (block.empty()) return;
  DenormalGuard flush_denormals;

  const ChainSettings& s = settings_;
  const std::uint32_t resets = s.reset_requests();
  if (resets != resets_done_) {
    resets_done_ = resets;
    clear_states();
  }

  // One snapshot of the settings per block.
  const bool eq_on = s.enabled(Stage::Equalizer);
  const bool gate_on = s.enabled(Stage::NoiseGate);
  const bool denoiser_on = s.enabled(Stage::Denoiser);
  const bool compressor_on = s.enabled(Stage::Compressor);
  const bool exciter_on = s.enabled(Stage::Exciter);
  const bool spectral_on = s.enabled(Stage::SpectralEnhancer);
  const bool loudness_on = s.enabled(Stage::Loudness);
  const bool limiter_on = s.enabled(Stage::Limiter);
  const bool breath_on = s.enabled(Stage::Breath);
  if (eq_on) redesign_changed_bands();
  const NoiseGateStage::Params gate_p{db_to_linear(s.get(Setting::NoiseGateThreshold)),
                                      time_constant(s.get(Setting::NoiseGateAttack), sample_rate_),
                                      time_constant(s.get(Setting::NoiseGateRelease), sample_rate_)};
  const DenoiserStage::Params denoiser_p{db_to_linear(s.get(Setting::DenoiserThreshold)),
                                         time_constant(kDenoiserAttackMs, sample_rate_),
                                         time_constant(kDenoiserReleaseMs, sample_rate_)};
  const CompressorStage::Params compressor_p{db_to_linear(s.get(Setting::CompressorThreshold)),
                                             s.get(Setting::CompressorRatio),
                                             time_constant(s.get(Setting::CompressorAttack), sample_rate_),
                                             time_constant(s.get(Setting::CompressorRelease), sample_rate_)};
  const float exciter_amount = s.get(Setting::ExciterAmount);
  const auto spectral_p =
      SpectralEnhancerStage::params(s.get(Setting::SpectralAmount), s.get(Setting::SpectralFreq), sample_rate_);
  const auto loudness_p = LoudnessStage::params(s.get(Setting::LoudnessTarget));
  const LimiterStage::Params limiter_p{db_to_linear(s.get(Setting::LimiterThreshold)),
                                       time_constant(s.get(Setting::LimiterRelease), sample_rate_)};
  const BreathStage::Params breath_p{s.get(Setting::BreathAmount), 200.f / sample_rate_};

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
