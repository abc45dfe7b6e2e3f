#pragma once
// Resampler: the microphone's 16-bit mono samples at the device rate to 16-bit mono at 16 kHz, on the Speex
// resampler at its highest quality. Consecutive calls form one continuous stream. Its working memory is made once,
// so converting a block neither allocates nor locks: one caller at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace voxantra {

class Resampler {
 public:
  static constexpr int kQuality = 10;
  // The most input samples one `resample_into` call takes.
  static constexpr std::size_t kMaxBlock = 2048;

  // None when the converter refuses the rates.
  static std::unique_ptr<Resampler> create(std::uint32_t in_rate, std::uint32_t out_rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Room enough for the output of `kMaxBlock` input samples.
  std::size_t max_output() const { return out_f_.size(); }
  // At most kMaxBlock samples at the input rate in; the samples at the output rate that are ready, written to the
  // front of `out` (which has `max_output()` room), answers how many. Never allocates or locks.
  std::size_t resample_into(std::span<const std::int16_t> in, std::span<std::int16_t> out) noexcept;
  // The same for 16-bit little-endian bytes of any length (a trailing odd byte is ignored), into a new buffer.
  std::vector<std::uint8_t> resample(std::span<const std::uint8_t> bytes);

  std::uint64_t in_rate() const { return in_rate_; }
  std::uint64_t out_rate() const { return out_rate_; }

 private:
  Resampler(SpeexResamplerState_* state, std::uint32_t in_rate, std::uint32_t out_rate);

  SpeexResamplerState_* state_;
  std::uint64_t in_rate_;
  std::uint64_t out_rate_;
  std::vector<float> in_f_;
  std::vector<float> out_f_;
};

// A float from the converter as a 16-bit sample: clamp to -1..1, scale by 32767, round half away from zero.
std::int16_t float_to_i16(float f);

}  // namespace voxantra
