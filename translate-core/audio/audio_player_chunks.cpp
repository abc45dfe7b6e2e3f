// The audio player's chunk path: decode, level, smooth, shift, run the chain, queue with a fade-in at the start of
// playback, and ask for the sink once enough is queued.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/audio_player.h"
#include "audio/audio_player_support.h"
#include "audio/player/chunk_decode.h"
#include "denormal_guard.h"
#include "pitch_shifter.h"
#include "voice_chain.h"

namespace voxantra {
namespace {

// Carries speech from raw chunk to ring: play_chunk decodes and filters it, queue stores it, and
// ensure_sink starts playback once enough is waiting. finish_turn sends what the shifter still
// holds down the same path. Both read epoch_ at the start and pass it along, so work overtaken by
// a stop or interrupt is discarded instead of queued. The shifter, chain and ring each have their
// own mutex, held only for that stage.
constexpr float kSemitonesPerOctave = 12.0f;

// The product is formed in 64 bits before dividing, and the result rounds down: 100 ms at 24000 Hz
// is 2400 samples, 30 ms at 22050 Hz is 661.
std::size_t samples_in(std::uint32_t ms, std::uint32_t sample_rate) {
  return static_cast<std::size_t>(std::uint64_t{sample_rate} * ms / 1000);
}

}  // namespace

void AudioPlayer::play_chunk(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate, std::uint16_t channels) {
  if (bytes.empty() || interrupted_.load()) return;
  drop_failed_sink();
  // Read after drop_failed_sink, whose teardown raises the epoch; an earlier reading would make
  // this chunk discard itself.
  const std::uint64_t epoch = epoch_.load();
  std::vector<float> samples = decode_chunk(bytes, sample_rate, channels, sample_rate_);
  if (samples.empty()) return;
  output_level_->store(chunk_level(samples));

  dsp::DenormalGuard denormals;
  {
    std::lock_guard lock(shifter_mutex_);
    // A stop or interrupt that flushed the shifter, or is about to: this chunk must not leave speech inside it.
    if (!current(epoch)) return;
    // The filter state carries over between chunks, so their joins stay smooth. For a step from 0
    // to 1 the first output is 0.87 * 0.87 * 0.87, about 0.66.
    for (float& y : samples) {
      smoothing_[0] += kSmoothing * (y - smoothing_[0]);
      smoothing_[1] += kSmoothing * (smoothing_[0] - smoothing_[1]);
      smoothing_[2] += kSmoothing * (smoothing_[1] - smoothing_[2]);
      y = smoothing_[2];
    }
    if (stretch_enabled_.load()) {
      // Faster playback raises the pitch; the shifter takes that back.
      const float speed = speed_.load();
      // At speed 2 this gives -12, so a setting of -2 reaches the shifter as -14. The test keeps
      // log2 away from zero, negative and non-finite speeds.
      const float compensation = std::isfinite(speed) && speed > 0.0f ? -kSemitonesPerOctave * std::log2(speed) : 0.0f;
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
  ensure_sink(epoch, samples_in(kStartQueuedMs, sample_rate_));
}

bool AudioPlayer::queue(std::vector<float>& samples, std::uint64_t epoch, bool fade_in) {
  std::lock_guard lock(ring_mutex_);
  // Checked under ring_mutex_: teardown raises the epoch before it takes this lock to drop the
  // ring, so a late chunk is either refused here or dropped with the old ring.
  if (!current(epoch) || interrupted_.load()) return false;
  const std::size_t queued = ring_ ? ring_->writer.size() : 0;
  // At 24000 Hz the limit is 1200 samples; the floor of 24 matters only below 480 Hz.
  if (fade_in && queued < std::max(kFadeInMinSamples, samples_in(kFadeInBelowMs, sample_rate_))) {
    const auto m = std::min(samples.size(), samples_in(kFadeInMs, sample_rate_));
    for (std::size_t k = 0; k < m; ++k) {
      // With m = 720 the gain is 0 at k = 0 and 0.5 at k = 360. A chunk shorter than 30 ms rises
      // over its whole length.
      samples[k] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * double(k) / double(m)));
    }
  }
  // Taken after the fade-in, as teardown starts its fade-out from this value.
  if (!samples.empty()) last_sample_.store(samples.back());
  if (!ring_) {
    auto [writer, reader] = make_sample_ring(ring_capacity_);
    ring_.emplace(PlaybackRing{std::move(writer), {}});
    // The reader waits here, tagged with its epoch, until build_sink_for takes it. Ring before
    // reader is also the order teardown locks in.
    std::lock_guard reader_lock(reader_mutex_);
    ring_reader_ = std::move(reader);
    ring_reader_epoch_ = epoch;
  }
  push_to_ring(*ring_, samples);
  if (!ring_->overflow.empty()) wake_feeder();
  return true;
}

Status<std::string> AudioPlayer::play_pcm(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate,
                                          std::uint16_t channels) {
  // A chunk that is dropped still reports success.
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
    // False when the tone is off or nothing went in since the last flush, so no tail is produced.
    if (shifter_holds_speech_) {
      dsp::DenormalGuard denormals;
      tail = shifter_->flush();
      shifter_holds_speech_ = false;
    }
  }
  if (!tail.empty()) {
    dsp::DenormalGuard denormals;
    std::lock_guard lock(chain_mutex_);
    chain_->process(tail);
  }
  // No fade-in, since the tail continues speech that was queued before it.
  if (!tail.empty() && !queue(tail, epoch, false)) return;
  // A short answer may never have reached the amount that starts the sink: start it now.
  ensure_sink(epoch, 1);
}

std::uint64_t AudioPlayer::buffered_ms() {
  drop_failed_sink();
  std::lock_guard lock(ring_mutex_);
  if (!ring_) return 0;
  drain_overflow(*ring_);
  // Rounds down, so fewer than 24 samples at 24000 Hz count as 0 ms.
  return ring_->queued() * 1000 / sample_rate_;
}

// Unlike buffered_ms, this does not drop a failed sink first, so speech queued for one is still
// counted.
std::pair<std::size_t, std::size_t> AudioPlayer::queue_depth() {
  std::lock_guard lock(ring_mutex_);
  if (!ring_) return {0, 0};
  return {ring_->writer.size(), ring_->overflow.size()};
}

}  // namespace voxantra
