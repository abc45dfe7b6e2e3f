// The audio player's life and its own settings: opening the output, the overflow feeder, volume, speed and the
// voice tone. The chunk path, the sink and the chain's settings have their own files.
#include "audio/audio_player.h"

#include <chrono>

#include "audio/audio_player_support.h"
#include "audio/player/pulse_output.h"
#include "base/thread.h"
#include "pitch_shifter.h"
#include "voice_chain.h"

namespace voxantra {
using player_support::clamp_setting;
using player_support::filtered_format;
using player_support::kLog;

namespace {

// The ring holds seconds; topping it up this often keeps it far from empty.
constexpr auto kFeedPeriod = std::chrono::milliseconds(50);

// A default already at 24 kHz is the sole candidate. A default at another rate, say 48 kHz, gives
// way to the ranges that can run at 24 kHz in a format filtered_format accepts, and is returned
// only when there are none. Without a default, the first range holding 24 kHz is taken whatever
// its format. An empty result leaves create nothing to probe.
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
    // The stream opened here only tests the configuration and is gone at the end of the pass;
    // build_sink_for opens another one for playback.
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
  // The constructor is private, so std::make_shared cannot reach it. The probed rate becomes the
  // player's fixed rate, to which chunks are converted.
  return std::shared_ptr<AudioPlayer>(
      new AudioPlayer(std::move(host), chosen->rate, chosen->channels, std::move(pause)));
}

AudioPlayer::AudioPlayer(std::shared_ptr<OutputHost> host, std::uint32_t sample_rate, std::uint16_t channels,
                         Pause pause)
    : host_(std::move(host)),
      sample_rate_(sample_rate),
      channels_(channels),
      ring_capacity_(std::uint64_t{kRingSeconds} * sample_rate),
      pause_(std::move(pause)),
      shifter_(std::make_unique<PitchShifter>(sample_rate)),
      chain_(std::make_unique<VoiceChain>(static_cast<float>(sample_rate))) {
  // Started in the body, once the members are initialised, because feed_loop uses the mutexes,
  // flags and ring. If the thread cannot start, construction still succeeds, and buffered_ms still
  // moves overflow into the ring.
  auto feeder = spawn_named("audio-feed", [this] { feed_loop(); });
  if (feeder) {
    feeder_ = std::move(feeder).value();
  } else {
    VOX_LOG_WARN(kLog, "AudioPlayer: no overflow feeder: {}", feeder.error());
  }
}

// The feeder is joined first because it uses the ring and mutexes, which are destroyed after this
// body. Setting feed_quit_ under feed_mutex_ keeps the wake-up from falling between the feeder's
// check and its wait.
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

Result<AudioPlayerPtr, std::string> create_audio_player() { return AudioPlayer::create(pulse_output_host()); }

// ---------------------------------------------------------------- overflow feeder

void AudioPlayer::wake_feeder() {
  {
    std::lock_guard lock(feed_mutex_);
    feed_wanted_ = true;
  }
  feed_wake_.notify_one();
}

// Sleeps until wake_feeder sets feed_wanted_, then tops up the ring after each kFeedPeriod. A pass
// that leaves overflow behind keeps the flag set, so the next one follows without a new wake-up.
void AudioPlayer::feed_loop() {
  std::unique_lock lock(feed_mutex_);
  for (;;) {
    feed_wake_.wait(lock, [&] { return feed_quit_ || feed_wanted_; });
    if (feed_quit_) return;
    // The predicate tests only feed_quit_, so further wake-ups do not shorten the period, while
    // the destructor ends it at once.
    feed_wake_.wait_for(lock, kFeedPeriod, [&] { return feed_quit_; });
    if (feed_quit_) return;
    // queue calls wake_feeder while holding ring_mutex_, so it locks ring then feed. Keeping
    // feed_mutex_ while taking ring_mutex_ here would be the opposite order and could deadlock.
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

// ---------------------------------------------------------------- settings

void AudioPlayer::set_volume(float volume) {
  const float v = clamp_setting(volume, kVolumeRange);
  // Stored even when no sink exists, because build_sink_for reads it for the next one. The lower
  // limit of 0.05 means a request for 0 does not mute.
  volume_.store(v);
  std::lock_guard lock(sink_mutex_);
  if (sink_slot_) sink_slot_->sink->set_volume(v);
}

void AudioPlayer::set_speed(float speed) {
  const float v = clamp_setting(speed, kSpeedRange);
  // play_chunk also reads this value to compensate the pitch, so speech already queued keeps the
  // shift worked out for the earlier speed.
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
  const float v = clamp_setting(semitones, kSemitonesRange);
  stretch_semitones_.store(v);
  std::lock_guard lock(shifter_mutex_);
  // This sets the bare value; the next chunk processed with the tone on sets it again with the
  // speed compensation added.
  shifter_->set_semitones(v);
}

void AudioPlayer::set_stretch_formant(float semitones) {
  const float v = clamp_setting(semitones, kFormantRange);
  stretch_formant_.store(v);
  std::lock_guard lock(shifter_mutex_);
  shifter_->set_formant(v);
}

void AudioPlayer::set_stretch_tonality(float tonality) {
  const float v = clamp_setting(tonality, kTonalityRange);
  stretch_tonality_.store(v);
  std::lock_guard lock(shifter_mutex_);
  shifter_->set_tonality(v);
}

// The reference comes from the chain the player owns, so it must not be used after the player is
// gone.
ChainSettings& AudioPlayer::effects() { return chain_->settings(); }

}  // namespace voxantra
