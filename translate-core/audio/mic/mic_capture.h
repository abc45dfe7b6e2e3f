#pragma once
// The microphone's capture side: what runs for every block the device delivers. Gain, conversion to 16 bits,
// mix-down to one channel, conversion to 16 kHz, the level, and the append to the buffer that `next_chunk` reads.
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/input_level.h"
#include "audio/mic/resampler.h"
#include "audio/pcm_buffer.h"
#include "audio/pulse/sample_format.h"

namespace voxantra {

// The bytes captured and not yet handed out: at most 5 s of 16 kHz 16-bit mono.
inline constexpr std::size_t kMicBufferBytes = 160000;
inline std::shared_ptr<PcmBuffer> make_mic_buffer() { return std::make_shared<PcmBuffer>(kMicBufferBytes, 16384); }

// The fixed input gain and the conversions of one sample to 16 bits.
inline constexpr float kMicGain = 2.5f;
std::int16_t mic_sample_from_f32(float x);
std::int16_t mic_sample_from_i16(std::int16_t s);

// The level shown for the RMS of a block (pcm16_rms): min(1, 5 * sqrt(rms)).
float mic_level(float rms);

class MicCapture {
 public:
  // `resampler` may be null: the converted samples then stay at the device rate.
  MicCapture(std::unique_ptr<Resampler> resampler, std::shared_ptr<PcmBuffer> buffer, InputLevelCell level,
             StopFlag stop, SampleFormat format, std::uint16_t channels);

  // One block of interleaved frames in the stream's format (F32 or I16), on the capture thread.
  void on_block(const void* data, std::size_t bytes);
  // The stream failed (the device vanished, the sound server went away): no block will come any more.
  void on_error(const std::string& text);
  bool failed() const { return failed_.load(); }

 private:
  std::unique_ptr<Resampler> resampler_;  // serialises its callers itself
  std::shared_ptr<PcmBuffer> buffer_;
  InputLevelCell level_;
  StopFlag stop_;
  SampleFormat format_;
  std::uint16_t channels_;
  std::atomic<bool> failed_{false};
};

}  // namespace voxantra
