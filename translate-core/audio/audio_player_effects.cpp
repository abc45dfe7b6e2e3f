// The voice chain's settings through the player. The chain keeps its settings in atomics that its processing picks
// up at the next block, so these take no lock and never wait for a block in progress.
#include "audio/audio_player.h"
#include "voice_chain.h"

namespace voxantra {

// Forwards the voice chain's settings, so that callers holding only the player can read and change
// them. The player keeps no copy of these values, unlike volume or speed: getters ask chain_ and
// setters hand their argument straight to it. The only checks made here are on equalizer band
// numbers; limits on other values are left to the chain. On/off flags and amounts travel in
// separate calls, so a switch here passes on no amount or threshold. The equalizer reset calls the
// chain's general reset(), so the chain decides how far it reaches.
void AudioPlayer::eq_reset() { chain_->reset(); }
// A band outside the range reads as 0.0, which a caller cannot tell from a real band whose gain is
// 0.
float AudioPlayer::eq_get_gain(std::uint64_t band) {
  return band < VoiceChain::kBandCount ? chain_->gains()[band] : 0.0f;
}
void AudioPlayer::eq_set_gain(std::uint64_t band, float gain_db) {
  // An unknown band is ignored without an error. The comparison is made on the 64-bit number
  // before the cast; where size_t has 32 bits, casting first would turn band 4294967296 into band
  // 0.
  if (band < VoiceChain::kBandCount) chain_->set_gain(static_cast<std::size_t>(band), gain_db);
}
std::vector<float> AudioPlayer::eq_get_all_gains() {
  // Kept in a local so that begin and end come from the same object; two calls to gains() could
  // yield iterators of two different ones.
  const auto gains = chain_->gains();
  return std::vector<float>(gains.begin(), gains.end());
}
// No length check is made here, unlike the band check for a single gain. The span is only a view,
// so the caller's values must stay alive during the call.
void AudioPlayer::eq_set_all_gains(std::span<const float> gains_db) { chain_->set_all_gains(gains_db); }
bool AudioPlayer::eq_is_enabled() { return chain_->eq_enabled(); }
void AudioPlayer::eq_set_enabled(bool enabled) { chain_->set_eq_enabled(enabled); }

float AudioPlayer::exciter_amount() { return chain_->exciter_amount(); }
void AudioPlayer::exciter_set_amount(float amount) { chain_->exciter_set_amount(amount); }
bool AudioPlayer::exciter_is_enabled() { return chain_->exciter_enabled(); }
void AudioPlayer::exciter_set_enabled(bool enabled) { chain_->set_exciter_enabled(enabled); }

float AudioPlayer::limiter_release() { return chain_->limiter_release(); }
// The release is a time in milliseconds, while the limiter's threshold is a level in decibels.
void AudioPlayer::limiter_set_release(float release_ms) { chain_->limiter_set_release(release_ms); }
float AudioPlayer::limiter_threshold() { return chain_->limiter_threshold(); }
void AudioPlayer::limiter_set_threshold(float threshold_db) { chain_->limiter_set_threshold(threshold_db); }
bool AudioPlayer::limiter_is_enabled() { return chain_->limiter_enabled(); }
void AudioPlayer::limiter_set_enabled(bool enabled) { chain_->set_limiter_enabled(enabled); }

float AudioPlayer::loudness_target() { return chain_->loudness_target(); }
// The target is a loudness in LUFS, which is measured relative to full scale, so usual targets are
// negative.
void AudioPlayer::loudness_set_target(float lufs) { chain_->loudness_set_target(lufs); }
bool AudioPlayer::loudness_is_enabled() { return chain_->loudness_enabled(); }
void AudioPlayer::loudness_set_enabled(bool enabled) { chain_->set_loudness_enabled(enabled); }

float AudioPlayer::compressor_threshold() { return chain_->compressor_threshold(); }
// Threshold, ratio, attack and release are set by separate calls. A block that starts between two
// of them can run with some new and some old values, so a preset does not arrive as one unit.
void AudioPlayer::compressor_set_threshold(float threshold_db) { chain_->compressor_set_threshold(threshold_db); }
float AudioPlayer::compressor_ratio() { return chain_->compressor_ratio(); }
void AudioPlayer::compressor_set_ratio(float ratio) { chain_->compressor_set_ratio(ratio); }
float AudioPlayer::compressor_attack() { return chain_->compressor_attack(); }
void AudioPlayer::compressor_set_attack(float attack_ms) { chain_->compressor_set_attack(attack_ms); }
float AudioPlayer::compressor_release() { return chain_->compressor_release(); }
void AudioPlayer::compressor_set_release(float release_ms) { chain_->compressor_set_release(release_ms); }
bool AudioPlayer::compressor_is_enabled() { return chain_->compressor_enabled(); }
void AudioPlayer::compressor_set_enabled(bool enabled) { chain_->set_compressor_enabled(enabled); }

float AudioPlayer::noise_gate_threshold() { return chain_->noise_gate_threshold(); }
// As with the compressor, the level is in decibels and the attack and release times are in
// milliseconds.
void AudioPlayer::noise_gate_set_threshold(float threshold_db) { chain_->noise_gate_set_threshold(threshold_db); }
float AudioPlayer::noise_gate_attack() { return chain_->noise_gate_attack(); }
void AudioPlayer::noise_gate_set_attack(float attack_ms) { chain_->noise_gate_set_attack(attack_ms); }
float AudioPlayer::noise_gate_release() { return chain_->noise_gate_release(); }
void AudioPlayer::noise_gate_set_release(float release_ms) { chain_->noise_gate_set_release(release_ms); }
bool AudioPlayer::noise_gate_is_enabled() { return chain_->noise_gate_enabled(); }
void AudioPlayer::noise_gate_set_enabled(bool enabled) { chain_->set_noise_gate_enabled(enabled); }

// There is no matching getter among these methods, so a caller that wants to show the threshold
// has to remember what it set.
void AudioPlayer::denoiser_set_threshold(float threshold_db) { chain_->denoiser_set_threshold(threshold_db); }
bool AudioPlayer::denoiser_is_enabled() { return chain_->denoiser_enabled(); }
void AudioPlayer::denoiser_set_enabled(bool enabled) { chain_->set_denoiser_enabled(enabled); }

float AudioPlayer::spectral_enhancer_amount() { return chain_->spectral_amount(); }
void AudioPlayer::spectral_enhancer_set_amount(float amount) { chain_->spectral_enhancer_set_amount(amount); }
float AudioPlayer::spectral_enhancer_frequency() { return chain_->spectral_freq(); }
// The frequency is in hertz and is not compared with the player's sample rate here.
void AudioPlayer::spectral_enhancer_set_frequency(float freq_hz) { chain_->spectral_enhancer_set_frequency(freq_hz); }
bool AudioPlayer::spectral_enhancer_is_enabled() { return chain_->spectral_enabled(); }
void AudioPlayer::spectral_enhancer_set_enabled(bool enabled) { chain_->set_spectral_enabled(enabled); }

float AudioPlayer::breath_controller_amount() { return chain_->breath_amount(); }
// Sets the amount alone; whether the stage runs is a separate flag, set by the call below.
void AudioPlayer::breath_controller_set_amount(float amount) { chain_->breath_controller_set_amount(amount); }
bool AudioPlayer::breath_controller_is_enabled() { return chain_->breath_enabled(); }
void AudioPlayer::breath_controller_set_enabled(bool enabled) { chain_->set_breath_enabled(enabled); }

}  // namespace voxantra
