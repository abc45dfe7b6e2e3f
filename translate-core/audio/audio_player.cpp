#include "audio/audio_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>

#include "audio/player/chunk_decode.h"
#include "audio/player/pulse_output.h"
#include "audio/player/streaming_source.h"
#include "base/log.h"
#include "base/thread.h"
#include "denormal_guard.h"
#include "pitch_shifter.h"
#include "voice_chain.h"

namespace voxantra {
namespace {

constexpr auto kLog = logging::target::kAudioPlayer;
constexpr auto kFeedPeriod = std::chrono::milliseconds(50);

bool filtered_format(SampleFormat f) {
  return f == SampleFormat::I16 || f == SampleFormat::U16 || f == SampleFormat::F32;
}

// The larger of the lower bound and the value, then the smaller of the upper bound and that (NaN stays NaN).
float clamp_setting(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// A speed usable as a factor: finite and above zero, else 1.
float usable_speed(float s) { return std::isfinite(s) && s > 0.0f ? s : 1.0f; }

// n samples falling from `from` to about zero along a raised cosine.
std::vector<float> fade_out(float from, std::uint64_t n) {
  std::vector<float> out(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>((0.5 + 0.5 * std::cos(std::numbers::pi * double(i) / double(n))) * double(from));
  }
  return out;
}

std::vector<OutputConfig> candidate_configs(OutputDevice& device) {
  constexpr std::uint32_t kRate = AudioPlayer::kPreferredRate;
  auto def = device.default_config();
  if (def) {
    if (def->rate == kRate) return {*def};
    std::vector<OutputConfig> at_rate;
    if (auto ranges = device.supported_ranges()) {
      for (const auto& r : *ranges) {
        if (r.holds(kRate) && filtered_format(r.format)) at_rate.push_back(r.at(kRate));
      }
    }
    if (!at_rate.empty()) return at_rate;
    return {*def};
  }
  if (auto ranges = device.supported_ranges()) {
    for (const auto& r : *ranges) {
      if (r.holds(kRate)) return {r.at(kRate)};
    }
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<AudioPlayer>, std::string> AudioPlayer::create(std::shared_ptr<OutputHost> host, Pause pause) {
  auto device = host->default_output_device();
  if (!device) {
    return make_err(std::string("no default output audio device available. Check Sound settings -> Output device."));
  }
  auto candidates = candidate_configs(*device);
  if (candidates.empty()) return make_err(std::string("no usable output config (tried 24 kHz and device default)"));
  std::optional<OutputConfig> chosen;
  for (const auto& c : candidates) {
    auto probe = device->open_stream(c);
    if (!probe) {
      VOX_LOG_WARN(kLog, "AudioPlayer: {}Hz rejected: {}", c.rate, probe.error());
      continue;
    }
    VOX_LOG_INFO(kLog, "AudioPlayer: {}Hz, {}ch ({})", c.rate, c.channels, format_name(c.format));
    chosen = c;
    break;  // the probe stream closes here
  }
  if (!chosen) return make_err(std::string("could not probe a usable output config"));
  VOX_LOG_INFO(kLog, "AudioPlayer::new: {}Hz native", chosen->rate);
  if (!pause) pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return std::shared_ptr<AudioPlayer>(
      new AudioPlayer(std::move(host), chosen->rate, chosen->channels, std::move(pause)));
}

AudioPlayer::AudioPlayer(std::shared_ptr<OutputHost> host, std::uint32_t sample_rate, std::uint16_t channels,
                         Pause pause)
    : host_(std::move(host)), sample_rate_(sample_rate), channels_(channels),
      ring_capacity_(std::uint64_t{kRingSeconds} * sample_rate), pause_(std::move(pause)),
      shifter_(std::make_unique<PitchShifter>(sample_rate)),
      chain_(std::make_unique<VoiceChain>(static_cast<float>(sample_rate))) {
  auto feeder = spawn_named("audio-feed", [this] { feed_loop(); });
  if (feeder) {
    feeder_ = std::move(feeder).value();
  } else {
    VOX_LOG_WARN(kLog, "AudioPlayer: no overflow feeder: {}", feeder.error());
  }
}

AudioPlayer::~AudioPlayer() {
  {
    std::lock_guard lock(feed_mutex_);
    feed_quit_ = true;
  }
  feed_wake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
  std::optional<SinkPair> pair;
  {
    std::lock_guard lock(sink_mutex_);
    pair = std::move(sink_slot_);
  }
  if (pair) pair->sink.reset();  // the sink before its stream
}

// ---------------------------------------------------------------- overflow feeder

void AudioPlayer::wake_feeder() {
  {
    std::lock_guard lock(feed_mutex_);
    feed_wanted_ = true;
  }
  feed_wake_.notify_one();
}

void AudioPlayer::feed_loop() {
  std::unique_lock lock(feed_mutex_);
  for (;;) {
    feed_wake_.wait(lock, [&] { return feed_quit_ || feed_wanted_; });
    if (feed_quit_) return;
    // The ring holds seconds; topping it up every 50 ms keeps it far from empty.
    feed_wake_.wait_for(lock, kFeedPeriod, [&] { return feed_quit_; });
    if (feed_quit_) return;
    lock.unlock();
    bool pending = false;
    {
      std::lock_guard ring_lock(ring_mutex_);
      if (ring_) {
        drain_overflow(*ring_);
        pending = !ring_->overflow.empty();
      }
    }
    lock.lock();
    if (!pending) feed_wanted_ = false;
  }
}

// ---------------------------------------------------------------- chunk path

void AudioPlayer::play_chunk(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate,
                             std::uint16_t channels) {
  if (bytes.empty() || interrupted_.load()) return;
  drop_failed_sink();
  const std::uint64_t epoch = epoch_.load();
  std::vector<float> samples = decode_chunk(bytes, sample_rate, channels, sample_rate_);
  if (samples.empty()) return;
  output_level_->store(chunk_level(samples));

  chain::DenormalGuard denormals;
  {
    std::lock_guard lock(shifter_mutex_);
    // A stop or interrupt that flushed the shifter, or is about to: this chunk must not leave speech inside it.
    if (!current(epoch)) return;
    for (float& y : samples) {
      smoothing_[0] += 0.87f * (y - smoothing_[0]);
      smoothing_[1] += 0.87f * (smoothing_[0] - smoothing_[1]);
      smoothing_[2] += 0.87f * (smoothing_[1] - smoothing_[2]);
      y = smoothing_[2];
    }
    if (stretch_enabled_.load()) {
      const float speed = speed_.load();
      const float compensation = std::isfinite(speed) && speed > 0.0f ? -12.0f * std::log2(speed) : 0.0f;
      shifter_->set_semitones(stretch_semitones_.load() + compensation);
      shifter_->set_formant(stretch_formant_.load());
      shifter_->set_tonality(stretch_tonality_.load());
      shifter_->process(samples);
      shifter_holds_speech_ = true;
    }
  }
  {
    std::lock_guard lock(chain_mutex_);
    chain_->process(samples);
  }
  if (!queue(samples, epoch, true)) return;
  ensure_sink(epoch, sample_rate_ / 10);
}

bool AudioPlayer::queue(std::vector<float>& samples, std::uint64_t epoch, bool fade_in) {
  std::lock_guard lock(ring_mutex_);
  if (!current(epoch) || interrupted_.load()) return false;
  const std::size_t queued = ring_ ? ring_->writer.size() : 0;
  if (fade_in && queued < std::max<std::size_t>(24, sample_rate_ / 20)) {
    const auto m = std::min<std::size_t>(samples.size(), std::uint64_t{sample_rate_} * 30 / 1000);
    for (std::size_t k = 0; k < m; ++k) {
      samples[k] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * double(k) / double(m)));
    }
  }
  if (!samples.empty()) last_sample_.store(samples.back());
  if (!ring_) {
    auto [writer, reader] = make_sample_ring(ring_capacity_);
    ring_.emplace(PlaybackRing{std::move(writer), {}});
    std::lock_guard reader_lock(reader_mutex_);
    ring_reader_ = std::move(reader);
    ring_reader_epoch_ = epoch;
  }
  push_to_ring(*ring_, samples);
  if (!ring_->overflow.empty()) wake_feeder();
  return true;
}

void AudioPlayer::ensure_sink(std::uint64_t epoch, std::size_t min_queued) {
  if (sink_started_.load()) return;
  bool build = false;
  {
    std::lock_guard lock(ring_mutex_);
    if (ring_ && current(epoch) && ring_->writer.size() >= std::max<std::size_t>(min_queued, 1)) {
      build = !sink_started_.exchange(true);
    }
  }
  if (!build) return;
  auto built = build_sink_for(epoch);
  if (built) return;
  // No output (the sound server is gone or restarting): the speech queued for it is dropped rather than kept for
  // ever, and the next chunks try again with a fresh ring.
  if (!output_failure_reported_.exchange(true)) {
    VOX_LOG_WARN(kLog, "play_chunk: ensure_sink failed: {}; speech is dropped until the output is back",
                 built.error());
  }
  if (current(epoch)) teardown(0, 0, false);
}

void AudioPlayer::drop_failed_sink() {
  std::optional<SinkPair> failed;
  {
    // Taken out here, so one caller alone drops the ring it played.
    std::lock_guard lock(sink_mutex_);
    if (!sink_slot_ || !sink_slot_->sink->failed()) return;
    failed = std::move(sink_slot_);
    sink_slot_.reset();
  }
  failed->sink.reset();
  failed.reset();
  if (!output_failure_reported_.exchange(true)) {
    VOX_LOG_WARN(kLog, "AudioPlayer: the output stream failed; its queued speech is dropped and the next chunk "
                       "opens the output again");
  }
  teardown(0, 0, false);
}

Status<std::string> AudioPlayer::play_pcm(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate,
                                          std::uint16_t channels) {
  play_chunk(bytes, sample_rate, channels);
  return ok_unit();
}

void AudioPlayer::finish_turn() {
  if (interrupted_.load()) return;
  drop_failed_sink();
  const std::uint64_t epoch = epoch_.load();
  std::vector<float> tail;
  {
    std::lock_guard lock(shifter_mutex_);
    if (!current(epoch)) return;
    if (shifter_holds_speech_) {
      chain::DenormalGuard denormals;
      tail = shifter_->flush();
      shifter_holds_speech_ = false;
    }
  }
  if (!tail.empty()) {
    chain::DenormalGuard denormals;
    std::lock_guard lock(chain_mutex_);
    chain_->process(tail);
  }
  if (!tail.empty() && !queue(tail, epoch, false)) return;
  // A short answer may never have reached the 100 ms that starts the sink: start it now.
  ensure_sink(epoch, 1);
}

Status<std::string> AudioPlayer::build_sink() { return build_sink_for(epoch_.load()); }

Status<std::string> AudioPlayer::build_sink_for(std::uint64_t epoch) {
  {
    std::lock_guard lock(sink_mutex_);
    if (sink_slot_) return ok_unit();
  }
  VOX_LOG_INFO(kLog, "AudioPlayer::build_sink: building at {}Hz/{}ch", sample_rate_, channels_);
  auto device = host_->default_output_device();
  if (!device) return make_err(std::string("no default output device"));
  std::optional<OutputConfig> config;
  if (auto ranges = device->supported_ranges()) {
    for (const auto& r : *ranges) {
      if (r.holds(sample_rate_) && filtered_format(r.format)) {
        config = r.at(sample_rate_);
        break;
      }
    }
  }
  if (!config) return make_err("no matching output config for " + std::to_string(sample_rate_) + "Hz");
  auto stream = device->open_stream(*config);
  if (!stream) {
    return make_err("failed to open the output stream at " + std::to_string(sample_rate_) + "Hz: " + stream.error());
  }
  auto sink = (*stream)->create_sink();
  if (!sink) return make_err("failed to create the output sink: " + sink.error());
  (*sink)->set_volume(clamp_setting(volume_.load(), 0.05f, 1.0f));
  source_done_->store(false);
  const float speed = usable_speed(speed_.load());
  std::optional<RingReader> reader;
  {
    std::lock_guard lock(reader_mutex_);
    // A reader of a later ring belongs to the sink that ring requests.
    if (ring_reader_ && ring_reader_epoch_ != epoch) return ok_unit();
    reader = std::move(ring_reader_);
    ring_reader_.reset();
  }
  if (!reader) return make_err(std::string("consumer already taken"));
  (*sink)->append(std::make_unique<StreamingSource>(std::move(*reader), source_done_, sample_rate_, kHoldMs, kFadeMs));
  (*sink)->set_speed(speed);
  (*sink)->play();

  SinkPair pair{std::move(stream).value(), std::move(sink).value()};
  std::optional<SinkPair> replaced;
  {
    std::lock_guard lock(sink_mutex_);
    if (!current(epoch)) {
      // A stop or interrupt came meanwhile, or is under way: this sink would play dropped speech, and would sit in
      // the slot where the next ring's sink belongs.
      replaced = std::move(pair);
    } else {
      replaced = std::move(sink_slot_);
      sink_slot_ = std::move(pair);
      output_failure_reported_.store(false);
    }
  }
  if (replaced) replaced->sink.reset();
  return ok_unit();
}

std::uint64_t AudioPlayer::buffered_ms() {
  drop_failed_sink();
  std::lock_guard lock(ring_mutex_);
  if (!ring_) return 0;
  drain_overflow(*ring_);
  return ring_->queued() * 1000 / sample_rate_;
}

std::pair<std::size_t, std::size_t> AudioPlayer::queue_depth() {
  std::lock_guard lock(ring_mutex_);
  if (!ring_) return {0, 0};
  return {ring_->writer.size(), ring_->overflow.size()};
}

// ---------------------------------------------------------------- control

void AudioPlayer::interrupt() {
  VOX_LOG_INFO(kLog, "AudioPlayer::interrupt: cutting audio");
  interrupted_.store(true);
  teardown(4, 5, false);
}

void AudioPlayer::clear_interrupt() {
  if (!interrupted_.load()) return;
  VOX_LOG_INFO(kLog, "AudioPlayer::clear_interrupt");
  interrupted_.exchange(false);
}

void AudioPlayer::stop() {
  VOX_LOG_INFO(kLog, "AudioPlayer::stop: starting");
  teardown(10, 15, true);
  VOX_LOG_INFO(kLog, "AudioPlayer::stop: done");
}

void AudioPlayer::teardown(std::uint32_t fade_ms, std::uint32_t wait_ms, bool reset) {
  // Counted before the epoch moves, so a chunk that reads the new epoch still sees a teardown under way.
  teardowns_.fetch_add(1);
  epoch_.fetch_add(1);
  {
    std::lock_guard lock(shifter_mutex_);
    chain::DenormalGuard denormals;
    auto tail = shifter_->flush();
    if (!tail.empty()) {
      std::lock_guard ring_lock(ring_mutex_);
      if (ring_) push_to_ring(*ring_, tail);
    }
    shifter_->reset();
    shifter_holds_speech_ = false;
  }
  if (fade_ms > 0) {
    const auto n = std::max<std::uint64_t>(1, std::uint64_t{fade_ms} * sample_rate_ / 1000);
    auto fade = fade_out(last_sample_.load(), n);
    std::lock_guard lock(ring_mutex_);
    if (ring_) push_to_ring(*ring_, fade);
  }
  if (wait_ms > 0) pause_(std::chrono::milliseconds(wait_ms));
  source_done_->store(true);
  {
    // The ring and its waiting reader go together, so no chunk sees one without the other.
    std::lock_guard lock(ring_mutex_);
    ring_.reset();
    std::lock_guard reader_lock(reader_mutex_);
    ring_reader_.reset();
  }
  std::optional<SinkPair> pair;
  {
    std::lock_guard lock(sink_mutex_);
    pair = std::move(sink_slot_);
    sink_slot_.reset();
  }
  if (pair) pair->sink.reset();  // stops playback at once; then the stream closes
  pair.reset();
  sink_started_.store(false);
  {
    std::lock_guard lock(shifter_mutex_);
    std::fill(std::begin(smoothing_), std::end(smoothing_), 0.0f);
  }
  last_sample_.store(0.0f);
  if (reset) {
    volume_.store(kStartVolume);
    interrupted_.store(false);
  }
  teardowns_.fetch_sub(1);
}

// ---------------------------------------------------------------- settings

void AudioPlayer::set_volume(float volume) {
  const float v = clamp_setting(volume, 0.05f, 1.0f);
  volume_.store(v);
  std::lock_guard lock(sink_mutex_);
  if (sink_slot_) sink_slot_->sink->set_volume(v);
}

void AudioPlayer::set_speed(float speed) {
  const float v = clamp_setting(speed, 0.05f, 4.0f);
  speed_.store(v);
  VOX_LOG_INFO(kLog, "AudioPlayer::set_speed -> {:.3f}", v);
  std::lock_guard lock(sink_mutex_);
  if (sink_slot_) sink_slot_->sink->set_speed(v);
}

void AudioPlayer::set_stretch_enabled(bool enabled) {
  stretch_enabled_.store(enabled);
  std::lock_guard lock(shifter_mutex_);
  shifter_->set_enabled(enabled);
  if (!enabled) shifter_holds_speech_ = false;  // disabling resets the shifter
}

void AudioPlayer::set_stretch_semitones(float semitones) {
  const float v = clamp_setting(semitones, -24.0f, 24.0f);
  stretch_semitones_.store(v);
  std::lock_guard lock(shifter_mutex_);
  shifter_->set_semitones(v);
}

void AudioPlayer::set_stretch_formant(float semitones) {
  const float v = clamp_setting(semitones, -12.0f, 12.0f);
  stretch_formant_.store(v);
  std::lock_guard lock(shifter_mutex_);
  shifter_->set_formant(v);
}

void AudioPlayer::set_stretch_tonality(float tonality) {
  const float v = clamp_setting(tonality, 0.0f, 1.0f);
  stretch_tonality_.store(v);
  std::lock_guard lock(shifter_mutex_);
  shifter_->set_tonality(v);
}

// ---------------------------------------------------------------- effects

template <class F, class... Args>
auto AudioPlayer::with_chain(F&& f, Args&&... args) {
  std::lock_guard lock(chain_mutex_);
  return std::invoke(std::forward<F>(f), *chain_, std::forward<Args>(args)...);
}

void AudioPlayer::eq_reset() { with_chain(&VoiceChain::reset); }
float AudioPlayer::eq_get_gain(std::uint64_t band) {
  return with_chain([&](VoiceChain& c) { return band < VoiceChain::kBandCount ? c.gains()[band] : 0.0f; });
}
void AudioPlayer::eq_set_gain(std::uint64_t band, float gain_db) {
  if (band < VoiceChain::kBandCount) with_chain(&VoiceChain::set_gain, static_cast<std::size_t>(band), gain_db);
}
std::vector<float> AudioPlayer::eq_get_all_gains() {
  const auto gains = with_chain(&VoiceChain::gains);
  return std::vector<float>(gains.begin(), gains.end());
}
void AudioPlayer::eq_set_all_gains(std::span<const float> gains_db) {
  with_chain(&VoiceChain::set_all_gains, gains_db);
}
bool AudioPlayer::eq_is_enabled() { return with_chain(&VoiceChain::eq_enabled); }
void AudioPlayer::eq_set_enabled(bool enabled) { with_chain(&VoiceChain::set_eq_enabled, enabled); }

float AudioPlayer::exciter_amount() { return with_chain(&VoiceChain::exciter_amount); }
void AudioPlayer::exciter_set_amount(float amount) { with_chain(&VoiceChain::exciter_set_amount, amount); }
bool AudioPlayer::exciter_is_enabled() { return with_chain(&VoiceChain::exciter_enabled); }
void AudioPlayer::exciter_set_enabled(bool enabled) { with_chain(&VoiceChain::set_exciter_enabled, enabled); }

float AudioPlayer::limiter_release() { return with_chain(&VoiceChain::limiter_release); }
void AudioPlayer::limiter_set_release(float release_ms) { with_chain(&VoiceChain::limiter_set_release, release_ms); }
float AudioPlayer::limiter_threshold() { return with_chain(&VoiceChain::limiter_threshold); }
void AudioPlayer::limiter_set_threshold(float threshold_db) {
  with_chain(&VoiceChain::limiter_set_threshold, threshold_db);
}
bool AudioPlayer::limiter_is_enabled() { return with_chain(&VoiceChain::limiter_enabled); }
void AudioPlayer::limiter_set_enabled(bool enabled) { with_chain(&VoiceChain::set_limiter_enabled, enabled); }

float AudioPlayer::loudness_target() { return with_chain(&VoiceChain::loudness_target); }
void AudioPlayer::loudness_set_target(float lufs) { with_chain(&VoiceChain::loudness_set_target, lufs); }
bool AudioPlayer::loudness_is_enabled() { return with_chain(&VoiceChain::loudness_enabled); }
void AudioPlayer::loudness_set_enabled(bool enabled) { with_chain(&VoiceChain::set_loudness_enabled, enabled); }

float AudioPlayer::compressor_threshold() { return with_chain(&VoiceChain::compressor_threshold); }
void AudioPlayer::compressor_set_threshold(float threshold_db) {
  with_chain(&VoiceChain::compressor_set_threshold, threshold_db);
}
float AudioPlayer::compressor_ratio() { return with_chain(&VoiceChain::compressor_ratio); }
void AudioPlayer::compressor_set_ratio(float ratio) { with_chain(&VoiceChain::compressor_set_ratio, ratio); }
float AudioPlayer::compressor_attack() { return with_chain(&VoiceChain::compressor_attack); }
void AudioPlayer::compressor_set_attack(float attack_ms) { with_chain(&VoiceChain::compressor_set_attack, attack_ms); }
float AudioPlayer::compressor_release() { return with_chain(&VoiceChain::compressor_release); }
void AudioPlayer::compressor_set_release(float release_ms) {
  with_chain(&VoiceChain::compressor_set_release, release_ms);
}
bool AudioPlayer::compressor_is_enabled() { return with_chain(&VoiceChain::compressor_enabled); }
void AudioPlayer::compressor_set_enabled(bool enabled) { with_chain(&VoiceChain::set_compressor_enabled, enabled); }

float AudioPlayer::noise_gate_threshold() { return with_chain(&VoiceChain::noise_gate_threshold); }
void AudioPlayer::noise_gate_set_threshold(float threshold_db) {
  with_chain(&VoiceChain::noise_gate_set_threshold, threshold_db);
}
float AudioPlayer::noise_gate_attack() { return with_chain(&VoiceChain::noise_gate_attack); }
void AudioPlayer::noise_gate_set_attack(float attack_ms) { with_chain(&VoiceChain::noise_gate_set_attack, attack_ms); }
float AudioPlayer::noise_gate_release() { return with_chain(&VoiceChain::noise_gate_release); }
void AudioPlayer::noise_gate_set_release(float release_ms) {
  with_chain(&VoiceChain::noise_gate_set_release, release_ms);
}
bool AudioPlayer::noise_gate_is_enabled() { return with_chain(&VoiceChain::noise_gate_enabled); }
void AudioPlayer::noise_gate_set_enabled(bool enabled) { with_chain(&VoiceChain::set_noise_gate_enabled, enabled); }

void AudioPlayer::denoiser_set_threshold(float threshold_db) {
  with_chain(&VoiceChain::denoiser_set_threshold, threshold_db);
}
bool AudioPlayer::denoiser_is_enabled() { return with_chain(&VoiceChain::denoiser_enabled); }
void AudioPlayer::denoiser_set_enabled(bool enabled) { with_chain(&VoiceChain::set_denoiser_enabled, enabled); }

float AudioPlayer::spectral_enhancer_amount() { return with_chain(&VoiceChain::spectral_amount); }
void AudioPlayer::spectral_enhancer_set_amount(float amount) {
  with_chain(&VoiceChain::spectral_enhancer_set_amount, amount);
}
float AudioPlayer::spectral_enhancer_frequency() { return with_chain(&VoiceChain::spectral_freq); }
void AudioPlayer::spectral_enhancer_set_frequency(float freq_hz) {
  with_chain(&VoiceChain::spectral_enhancer_set_frequency, freq_hz);
}
bool AudioPlayer::spectral_enhancer_is_enabled() { return with_chain(&VoiceChain::spectral_enabled); }
void AudioPlayer::spectral_enhancer_set_enabled(bool enabled) {
  with_chain(&VoiceChain::set_spectral_enabled, enabled);
}

float AudioPlayer::breath_controller_amount() { return with_chain(&VoiceChain::breath_amount); }
void AudioPlayer::breath_controller_set_amount(float amount) {
  with_chain(&VoiceChain::breath_controller_set_amount, amount);
}
bool AudioPlayer::breath_controller_is_enabled() { return with_chain(&VoiceChain::breath_enabled); }
void AudioPlayer::breath_controller_set_enabled(bool enabled) { with_chain(&VoiceChain::set_breath_enabled, enabled); }



Result<AudioPlayerPtr, std::string> create_audio_player() { return AudioPlayer::create(pulse_output_host()); }

}  // namespace voxantra
