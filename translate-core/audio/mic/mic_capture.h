#pragma once
// The microphone's capture side: what runs for every block the device delivers. Gain, conversion to 16 bits,
// mix-down to one channel, conversion to 16 kHz, the level, and the append to the buffer that `next_chunk` reads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/input_level.h"
#include "audio/mic/resampler.h"
#include "audio/pulse/sample_format.h"

namespace voxantra {

// The bytes captured and not yet handed out. Bounded: when the consumer falls behind, the oldest audio goes, so a
// stalled session never grows it without limit.
struct MicBuffer {
  static constexpr std::size_t kCapacity = 160000;  // 5 s of 16 kHz 16-bit mono

  std::mutex mutex;
  std::deque<std::uint8_t> bytes;
};

// The fixed input gain and the conversions of one sample to 16 bits.
inline constexpr float kMicGain = 2.5f;
std::int16_t mic_sample_from_f32(float x);
std::int16_t mic_sample_from_i16(std::int16_t s);

// Root mean square of 16-bit samples taken as s / 32768, and the level shown for it: min(1, 5 * sqrt(rms)).
float mic_rms(std::span<const std::int16_t> samples);
float mic_level(float rms);

class MicCapture {
 public:
  // `resampler` may be null: the converted samples then stay at the device rate.
  MicCapture(std::unique_ptr<Resampler> resampler, std::shared_ptr<MicBuffer> buffer, InputLevelCell level,
             StopFlag stop, SampleFormat format, std::uint16_t channels);

  // One block of interleaved frames in the stream's format (F32 or I16), on the capture thread.
  void on_block(const void* data, std::size_t bytes);
  void on_error(const std::string& text);

 private:
  std::atomic<std::uint64_t> callbacks_{0};
  std::mutex resampler_mutex_;
  std::unique_ptr<Resampler> resampler_;
  std::shared_ptr<MicBuffer> buffer_;
  InputLevelCell level_;
  StopFlag stop_;
  SampleFormat format_;
  std::uint16_t channels_;
};

}  // namespace voxantra
