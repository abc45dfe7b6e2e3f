#pragma once
// The microphone's capture side: what runs for every block the device delivers. Gain, conversion to 16 bits,
// mix-down to one channel, conversion to 16 kHz, the level, and the write to the ring that `next_chunk` reads. It
// runs on the device layer's capture thread and never locks, allocates, logs or waits there: its working memory is
// made up front and the consumer is woken through a `CaptureSignal`.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/input_level.h"
#include "audio/mic/capture_signal.h"
#include "audio/mic/mic_ring.h"
#include "audio/mic/resampler.h"
#include "audio/pulse/sample_format.h"

namespace voxantra {

// The samples captured and not yet handed out: at most 5 s of 16 kHz mono (160000 bytes).
inline constexpr std::size_t kMicRingSamples = 80000;
// The microphone hands out whole pieces of 10 ms at 16 kHz: the consumer is woken once per piece, not per device
// block, and each message to the model carries a full piece.
inline constexpr std::size_t kMicPieceSamples = 160;

// The fixed input gain and the conversions of one sample to 16 bits.
inline constexpr float kMicGain = 2.5f;
std::int16_t mic_sample_from_f32(float x);
std::int16_t mic_sample_from_i16(std::int16_t s);

// The level shown for the RMS of a block (pcm16_rms): min(1, 5 * sqrt(rms)).
float mic_level(float rms);

class MicCapture {
 public:
  // The RMS and level of a captured block, for the consumer's log line.
  struct BlockLevel {
    float rms;
    float level;
  };

  // `resampler` may be null: the converted samples then stay at the device rate.
  MicCapture(std::unique_ptr<Resampler> resampler, InputLevelCell level, StopFlag stop, SampleFormat format,
             std::uint16_t channels, std::size_t ring_samples = kMicRingSamples);

  // One block of interleaved frames in the stream's format (F32 or I16), on the capture thread.
  void on_block(const void* data, std::size_t bytes) noexcept;
  // The stream failed (the device vanished, the sound server went away): no block will come any more.
  void on_error(const std::string& text);
  bool failed() const { return failed_.load(); }
  // The stream's failure text; empty until it failed.
  std::string failure() const;

  // The consumer's side: the samples, the wake-up, and the newest block loud enough to be logged (taken once).
  MicRing& ring() { return ring_; }
  CaptureSignal& signal() { return signal_; }
  // How many whole pieces are written between two wake-ups of the consumer (at least one); from any thread.
  void set_wake_pieces(std::uint32_t pieces) { wake_pieces_.store(pieces, std::memory_order_relaxed); }
  std::optional<BlockLevel> take_loud_block();
  SampleFormat format() const { return format_; }

 private:
  // Device frames converted per step: the block is worked through in slices of this many.
  static constexpr std::size_t kSliceFrames = Resampler::kMaxBlock;

  std::unique_ptr<Resampler> resampler_;
  InputLevelCell level_;
  StopFlag stop_;
  SampleFormat format_;
  std::uint16_t channels_;
  MicRing ring_;
  CaptureSignal signal_;
  std::atomic<bool> failed_{false};
  std::atomic<std::uint32_t> wake_pieces_{1};
  std::string failure_;                       // written once, before failed_ is raised
  std::atomic<std::uint64_t> loud_block_{0};  // the bits of rms and level; 0 when none waits to be logged
  std::uint64_t written_ = 0;                 // samples written to the ring, the capture thread's own
  std::array<std::int16_t, kSliceFrames> mono_{};
  std::vector<std::int16_t> converted_;  // the resampler's output, sized once
};

}  // namespace voxantra
