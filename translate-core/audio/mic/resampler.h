#pragma once
// Resampler: the microphone's 16-bit mono samples at the device rate to 16-bit mono at 16 kHz, on the Speex
// resampler at its highest quality. It keeps the input the converter has not consumed yet, so consecutive calls form
// one continuous stream.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace voxantra {

class Resampler {
 public:
  static constexpr int kQuality = 10;

  // None when the converter refuses the rates.
  static std::unique_ptr<Resampler> create(std::uint32_t in_rate, std::uint32_t out_rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // 16-bit little-endian samples at the input rate in (a trailing odd byte is ignored); the 16-bit little-endian
  // samples at the output rate that are ready out.
  std::vector<std::uint8_t> resample(std::span<const std::uint8_t> bytes);

  std::uint64_t in_rate() const { return in_rate_; }
  std::uint64_t out_rate() const { return out_rate_; }
  std::size_t pending() const;

 private:
  Resampler(SpeexResamplerState_* state, std::uint32_t in_rate, std::uint32_t out_rate);

  mutable std::mutex mutex_;  // the pending input and the converter state; one caller at a time
  std::vector<float> pending_;
  SpeexResamplerState_* state_;
  std::uint64_t in_rate_;
  std::uint64_t out_rate_;
  double ratio_;
};

// A float from the converter as a 16-bit sample: clamp to -1..1, scale by 32767, round half away from zero.
std::int16_t float_to_i16(float f);

}  // namespace voxantra
