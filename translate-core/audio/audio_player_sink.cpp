// The audio player's sink: built once per ring when enough speech is queued, dropped with its ring when it fails,
// and torn down by a stop or an interrupt after a short fade.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/audio_player.h"
#include "audio/audio_player_support.h"
#include "audio/player/streaming_source.h"
#include "denormal_guard.h"
#include "pitch_shifter.h"

namespace voxantra {
using player_support::clamp_setting;
using player_support::filtered_format;
using player_support::kLog;

namespace {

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

}  // namespace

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
    VOX_LOG_WARN(kLog, "play_chunk: ensure_sink failed: {}; speech is dropped until the output is back", built.error());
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
    VOX_LOG_WARN(kLog,
                 "AudioPlayer: the output stream failed; its queued speech is dropped and the next chunk "
                 "opens the output again");
  }
  teardown(0, 0, false);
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
  (*sink)->set_volume(clamp_setting(volume_.load(), kVolumeRange));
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

// ---------------------------------------------------------------- stop and interrupt

void AudioPlayer::interrupt() {
  VOX_LOG_INFO(kLog, "AudioPlayer::interrupt: cutting audio");
  interrupted_.store(true);
  teardown(kInterruptFadeMs, kInterruptWaitMs, false);
}

void AudioPlayer::clear_interrupt() {
  if (!interrupted_.load()) return;
  VOX_LOG_INFO(kLog, "AudioPlayer::clear_interrupt");
  interrupted_.exchange(false);
}

void AudioPlayer::stop() {
  VOX_LOG_INFO(kLog, "AudioPlayer::stop: starting");
  teardown(kStopFadeMs, kStopWaitMs, true);
  VOX_LOG_INFO(kLog, "AudioPlayer::stop: done");
}

void AudioPlayer::teardown(std::uint32_t fade_ms, std::uint32_t wait_ms, bool reset) {
  // Counted before the epoch moves, so a chunk that reads the new epoch still sees a teardown under way.
  teardowns_.fetch_add(1);
  epoch_.fetch_add(1);
  {
    std::lock_guard lock(shifter_mutex_);
    dsp::DenormalGuard denormals;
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

}  // namespace voxantra
