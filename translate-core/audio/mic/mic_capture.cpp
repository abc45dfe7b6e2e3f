/*
 * Turns each device block into mono samples for the consumer and a level for the display.
 * `on_block` works slice by slice through fixed buffers, so a block of any length fits, and
 * signals only after the ring write, so a woken consumer finds the samples. `on_error` stores its
 * text, raises `failed_` and signals, in that order. Loud blocks reach the consumer through one
 * atomic word.
 */
#include "audio/mic/mic_capture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "base/log.h"

namespace voxantra {

std::int16_t mic_sample_from_f32(float x) { return float_to_i16(kMicGain * x); }

// Clamped before the cast, since converting an out-of-range float to an integer is undefined:
// 20000 becomes 50000, then 32767.
std::int16_t mic_sample_from_i16(std::int16_t s) {
  float v = std::clamp(kMicGain * static_cast<float>(s), -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(v);  // truncates toward zero
}

// The square root lifts quiet input: an RMS of 0.01 gives 0.5, and from 0.04 on the level stays at
// 1.
float mic_level(float rms) { return std::min(1.0f, 5.0f * std::sqrt(rms)); }

// At least one channel keeps the divisions in `on_block` defined.
MicCapture::MicCapture(std::unique_ptr<Resampler> resampler, InputLevelCell level, StopFlag stop, SampleFormat format,
                       std::uint16_t channels, std::size_t ring_samples)
    : resampler_(std::move(resampler)),
      level_(std::move(level)),
      stop_(std::move(stop)),
      format_(format),
      channels_(std::max<std::uint16_t>(channels, 1)),
      ring_(ring_samples),
      converted_(resampler_ ? resampler_->max_output() : 0) {}

void MicCapture::on_block(const void* data, std::size_t bytes) noexcept {
  // After the stop flag nobody takes samples again: write nothing more, and wake a consumer that still waits.
  if (stop_->load()) {
    signal_.signal();
    return;
  }

  const std::size_t width = format_ == SampleFormat::F32 ? 4 : 2;
  // Rounds down, so an incomplete frame at the end is dropped: 7 bytes of 16-bit stereo give one
  // frame.
  const std::size_t frames = bytes / (width * channels_);
  const auto* raw = static_cast<const std::uint8_t*>(data);
  double square_sum = 0.0;  // over the 16 kHz samples of the whole block, as pcm16_rms sums them
  std::size_t count = 0;
  for (std::size_t first = 0; first < frames; first += kSliceFrames) {
    const std::size_t n = std::min(kSliceFrames, frames - first);
    for (std::size_t f = 0; f < n; ++f) {
      std::int32_t sum = 0;
      for (std::size_t c = 0; c < channels_; ++c) {
        const std::uint8_t* p = raw + ((first + f) * channels_ + c) * width;
        if (format_ == SampleFormat::F32) {
          float x;
          std::memcpy(&x, p, 4);
          sum += mic_sample_from_f32(x);
        } else {
          std::int16_t s;
          std::memcpy(&s, p, 2);
          sum += mic_sample_from_i16(s);
        }
      }
      // Truncates toward zero: 250 and -252 give -1. The 32-bit sum cannot overflow, even with
      // 65535 channels.
      mono_[f] = static_cast<std::int16_t>(sum / static_cast<std::int32_t>(channels_));
    }
    std::span<const std::int16_t> out(mono_.data(), n);
    if (resampler_) out = {converted_.data(), resampler_->resample_into(out, converted_)};
    for (const std::int16_t s : out) {
      const double v = static_cast<double>(s) / 32768.0;
      square_sum += v * v;
    }
    count += out.size();
    ring_.write(out);
  }
  // Without samples there is no mean to take; the level keeps its last value.
  if (count == 0) return;

  const auto rms = static_cast<float>(std::sqrt(square_sum / static_cast<double>(count)));
  const float level = mic_level(rms);
  level_->store(level);
  if (level > 0.01f) {
    // Packed into one word so that RMS and level always belong to the same block. A level above
    // 0.01 has non-zero bits, which leaves 0 free to mean empty.
    loud_block_.store(std::uint64_t{std::bit_cast<std::uint32_t>(rms)} << 32 | std::bit_cast<std::uint32_t>(level));
  }
  // The consumer takes whole pieces: it is woken when one more is complete (or as many more as it asked for), not for
  // every device block.
  const std::uint64_t step =
      kMicPieceSamples * std::max<std::uint32_t>(1, wake_pieces_.load(std::memory_order_relaxed));
  const std::uint64_t before = written_;
  written_ += count;
  // Signals when the total passes a multiple of `step`: with 160, going from 100 to 260 does, from
  // 170 to 300 does not.
  if (before / step != written_ / step) signal_.signal();
}

std::optional<MicCapture::BlockLevel> MicCapture::take_loud_block() {
  // Taking and clearing in one step loses no block stored in between.
  const std::uint64_t bits = loud_block_.exchange(0);
  if (bits == 0) return std::nullopt;
  return BlockLevel{std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32)),
                    std::bit_cast<float>(static_cast<std::uint32_t>(bits))};
}

// The flag is checked first because `failure_` may still be being written until it is raised.
std::string MicCapture::failure() const { return failed_.load() ? failure_ : std::string(); }

void MicCapture::on_error(const std::string& text) {
  VOX_LOG_ERROR(logging::target::kMicSource, "microphone stream error: {}", text);
  if (failed_.load()) return;  // the first failure is the one reported
  failure_ = text;
  failed_.store(true);
  signal_.signal();
}

}  // namespace voxantra
