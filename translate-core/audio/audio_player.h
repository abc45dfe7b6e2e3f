#pragma once
// AudioPlayer: the process-wide speech output. Start-up creates one when an output device opens; it lives until the
// process ends. Speech enters as PCM (or WAV) chunks, becomes mono float at the device rate, is levelled, smoothed,
// shifted (PitchShifter, while the voice tone is on) and processed (VoiceChain), and is queued in a lock-free ring
// that the output sink drains on the device's output thread through a StreamingSource.
//
// Every operation is safe against concurrent use. The locks (sink slot, shifter, chain, ring, ring reader) are
// taken one at a time, except shifter-then-ring and ring-then-reader; the output thread takes none of them. The
// chain's settings are atomics, so its setters and getters take no lock; its lock only keeps one block at a time in
// its processing.
//
// The work is split by job: audio_player.cpp (opening, the overflow feeder, the player's own settings),
// audio_player_chunks.cpp (the chunk path), audio_player_sink.cpp (the sink's life: build, failure, stop and
// interrupt).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/input_level.h"
#include "audio/player/output_device.h"
#include "audio/player/playback_ring.h"
#include "base/result.h"
#include "chain_settings.h"

namespace voxantra {

class PitchShifter;
class VoiceChain;

class AudioPlayer final {
 public:
  static constexpr std::uint32_t kPreferredRate = 24000;
  static constexpr float kStartVolume = 0.05f;
  static constexpr float kStartSpeed = 1.0f;
  static constexpr float kStartSemitones = -2.0f;
  static constexpr float kStartFormant = 0.0f;
  static constexpr float kStartTonality = 0.3f;
  static constexpr std::uint32_t kRingSeconds = 4;
  static constexpr std::uint32_t kHoldMs = 100;
  static constexpr std::uint32_t kFadeMs = 50;

  // The decoded speech is smoothed by three one-pole low-passes in series, each moving this far toward its input.
  static constexpr float kSmoothing = 0.87f;
  // The sink starts once a tenth of a second is queued (a turn's end starts it with less): enough that a late chunk
  // of the model's still finds speech queued.
  static constexpr std::uint32_t kStartQueuedMs = 100;
  // A chunk that arrives with less than kFadeInBelowMs (and at least kFadeInMinSamples) queued is the start of
  // playback: its first kFadeInMs rise along a raised cosine.
  static constexpr std::uint32_t kFadeInMs = 30;
  static constexpr std::uint32_t kFadeInBelowMs = 50;
  static constexpr std::size_t kFadeInMinSamples = 24;
  // A stop queues a fade of kStopFadeMs and waits kStopWaitMs for it to play before the sink goes; an interrupt is
  // quicker.
  static constexpr std::uint32_t kStopFadeMs = 10;
  static constexpr std::uint32_t kStopWaitMs = 15;
  static constexpr std::uint32_t kInterruptFadeMs = 4;
  static constexpr std::uint32_t kInterruptWaitMs = 5;

  // The ranges the player's settings are clamped to.
  struct Range {
    float lo;
    float hi;
  };
  static constexpr Range kVolumeRange{0.05f, 1.0f};
  static constexpr Range kSpeedRange{0.05f, 4.0f};
  static constexpr Range kSemitonesRange{-24.0f, 24.0f};
  static constexpr Range kFormantRange{-12.0f, 12.0f};
  static constexpr Range kTonalityRange{0.0f, 1.0f};

  // How a stop or interrupt waits for the fade to play out; tests pass their own to pin an interleaving.
  using Pause = std::function<void(std::chrono::milliseconds)>;

  // Opens the default output device of `host`: probes the output configurations (24 kHz first) and keeps the
  // first that opens. The error is one of the texts of a missing device or configuration.
  static Result<std::shared_ptr<AudioPlayer>, std::string> create(std::shared_ptr<OutputHost> host,
                                                                  Pause pause = nullptr);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // --- the chunk path ---
  // 16-bit little-endian PCM (or a whole WAV image) at `sample_rate` (> 0) with `channels` channels. Dropped while
  // interrupted or while a stop or interrupt is under way; queued otherwise, with a fade-in when playback is
  // starting. The sink starts at kStartQueuedMs queued. A sink that failed (the sound server went away) is dropped with the
  // speech queued for it, and the next chunks build a new one; while none can be built, chunks are dropped.
  void play_chunk(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate, std::uint16_t channels);
  // The same; always succeeds.
  Status<std::string> play_pcm(std::span<const std::uint8_t> bytes, std::uint32_t sample_rate, std::uint16_t channels);
  // The end of a model turn: the block still held inside the shifter is processed and queued now (not in front of
  // the next turn), and playback starts even if less than 100 ms is queued.
  void finish_turn();
  // Builds the output sink for the current ring; nothing when one is playing. Called by the chunk path.
  Status<std::string> build_sink();
  // Milliseconds queued (ring and overflow); moves waiting overflow samples into the ring first. Speech queued for
  // a sink that failed counts as gone.
  std::uint64_t buffered_ms();
  // Samples in the ring and in the overflow queue, moving nothing (diagnostics and tests).
  std::pair<std::size_t, std::size_t> queue_depth();
  // Level of the most recent chunk, 0..1; the cell can be shared with the level reporter.
  float output_level() const { return output_level_->load(); }
  InputLevelCell output_level_cell() const { return output_level_; }

  // --- control ---
  void interrupt();
  void clear_interrupt();
  void stop();
  bool interrupted() const { return interrupted_.load(); }

  // --- settings ---
  void set_volume(float volume);  // 0.05..1
  void set_speed(float speed);    // 0.05..4
  void set_stretch_enabled(bool enabled);
  void set_stretch_semitones(float semitones);  // -24..24
  void set_stretch_formant(float semitones);    // -12..12
  void set_stretch_tonality(float tonality);    // 0..1
  float volume() const { return volume_.load(); }
  float speed() const { return speed_.load(); }
  bool stretch_enabled() const { return stretch_enabled_.load(); }
  float stretch_semitones() const { return stretch_semitones_.load(); }
  float stretch_formant() const { return stretch_formant_.load(); }
  float stretch_tonality() const { return stretch_tonality_.load(); }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint16_t channels() const { return channels_; }

  // --- the voice chain's effects ---
  // The chain's equalizer gains, stage flags and effect settings, keyed by effect (clamped by the chain). They are
  // atomics the chain picks up at its next block, so callers take no lock and never wait for a block in progress.
  ChainSettings& effects();

 private:
  struct SinkPair {
    std::unique_ptr<OutputStream> stream;
    std::unique_ptr<OutputSink> sink;
  };

  AudioPlayer(std::shared_ptr<OutputHost> host, std::uint32_t sample_rate, std::uint16_t channels, Pause pause);
  // Drops the ring, its reader and the sink; a fade of `fade_ms` (none for 0) is queued and `wait_ms` waited first.
  void teardown(std::uint32_t fade_ms, std::uint32_t wait_ms, bool reset);
  // Whether a chunk or sink that began at `epoch` may still queue or install: no stop or interrupt came since, and
  // none is under way (the ring it would reach is being dropped).
  bool current(std::uint64_t epoch) const { return epoch_.load() == epoch && teardowns_.load() == 0; }
  // Requests the sink once per ring, when `min_queued` samples are in the ring.
  void ensure_sink(std::uint64_t epoch, std::size_t min_queued);
  // Builds and installs the sink for the ring of `epoch`; a sink whose ring was dropped meanwhile is discarded.
  Status<std::string> build_sink_for(std::uint64_t epoch);
  // A sink that failed takes its ring (the speech queued for it) with it.
  void drop_failed_sink();
  // Queues processed samples unless a stop or interrupt came since `epoch`; creates the ring when absent.
  bool queue(std::vector<float>& samples, std::uint64_t epoch, bool fade_in);
  void feed_loop();
  void wake_feeder();

  const std::shared_ptr<OutputHost> host_;
  const std::uint32_t sample_rate_;
  const std::uint16_t channels_;
  const std::uint64_t ring_capacity_;
  const Pause pause_;

  std::mutex sink_mutex_;
  std::optional<SinkPair> sink_slot_;
  // The shifter and the chain are made with the player and never replaced.
  std::mutex shifter_mutex_;
  const std::unique_ptr<PitchShifter> shifter_;
  bool shifter_holds_speech_ = false;  // under shifter_mutex_: chunks went in since the last flush or reset
  std::mutex chain_mutex_;             // one block at a time through the chain (its settings need no lock)
  const std::unique_ptr<VoiceChain> chain_;
  std::mutex ring_mutex_;
  std::optional<PlaybackRing> ring_;
  std::mutex reader_mutex_;
  std::optional<RingReader> ring_reader_;
  std::uint64_t ring_reader_epoch_ = 0;  // under reader_mutex_: the epoch its ring was made in

  InputLevelCell output_level_ = make_input_level();
  std::shared_ptr<std::atomic<bool>> source_done_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<float> speed_{kStartSpeed};
  std::atomic<bool> stretch_enabled_{false};
  std::atomic<float> stretch_semitones_{kStartSemitones};
  std::atomic<float> stretch_formant_{kStartFormant};
  std::atomic<float> stretch_tonality_{kStartTonality};
  std::atomic<float> volume_{kStartVolume};
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> sink_started_{false};
  std::atomic<float> last_sample_{0.0f};
  float smoothing_[3] = {0.0f, 0.0f, 0.0f};  // under shifter_mutex_
  // Raised by every stop and interrupt: a chunk or sink that began before one of them never queues or plays.
  std::atomic<std::uint64_t> epoch_{0};
  // Stops and interrupts under way: no chunk enters the ring they are dropping, and no sink for it is installed.
  std::atomic<int> teardowns_{0};
  // Set once a failed output was reported; cleared when a sink plays again, so a dead server warns once.
  std::atomic<bool> output_failure_reported_{false};

  // Moves overflow into the ring while the ring drains, so speech longer than the ring plays out even when nobody
  // asks for buffered_ms.
  std::mutex feed_mutex_;
  std::condition_variable feed_wake_;
  bool feed_wanted_ = false;
  bool feed_quit_ = false;
  std::thread feeder_;
};

using AudioPlayerPtr = std::shared_ptr<AudioPlayer>;

// The player on the sound server's default output. Fails with a text when there is no server or no output device.
Result<AudioPlayerPtr, std::string> create_audio_player();

}  // namespace voxantra
