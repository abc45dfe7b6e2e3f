#pragma once
// Resampler: the microphone's 16-bit mono samples at the device rate to 16-bit mono at 16 kHz with the Speex
// resampling design at its highest quality (10): a Kaiser-windowed sinc (β 12) of 256 taps at the lower of the two
// rates, its band edge at 97.5 % of that rate's Nyquist frequency, one precomputed set of taps per output phase.
// Consecutive calls form one continuous stream. The filter runs here rather than in the platform's converter, whose
// build sums the taps one at a time in double precision: about 1.5 % of a core for 48 kHz, on the sound server's
// loop thread, against about a tenth of that here with the taps summed eight lanes at a time. Its working memory is made once,
// so converting a block neither allocates nor locks: one caller at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace voxantra {

class Resampler {
 public:
  static constexpr int kQuality = 10;
  // The most input samples one `resample_into` call takes.
  static constexpr std::size_t kMaxBlock = 2048;

  // None when a rate is zero.
  static std::unique_ptr<Resampler> create(std::uint32_t in_rate, std::uint32_t out_rate);
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Room enough for the output of `kMaxBlock` input samples.
  std::size_t max_output() const { return max_output_; }
  // At most kMaxBlock samples at the input rate in; the samples at the output rate that are ready, written to the
  // front of `out` (which has `max_output()` room), answers how many. Never allocates or locks.
  std::size_t resample_into(std::span<const std::int16_t> in, std::span<std::int16_t> out) noexcept;
  // The same for 16-bit little-endian bytes of any length (a trailing odd byte is ignored), into a new buffer.
  std::vector<std::uint8_t> resample(std::span<const std::uint8_t> bytes);

  std::uint64_t in_rate() const { return in_rate_; }
  std::uint64_t out_rate() const { return out_rate_; }
  // Taps per output sample.
  std::size_t filter_length() const { return taps_; }

 private:
  Resampler(std::uint32_t in_rate, std::uint32_t out_rate);

  std::uint64_t in_rate_;
  std::uint64_t out_rate_;
  std::uint32_t step_num_;  // input samples per output sample, step_num_ / step_den_ in lowest terms
  std::uint32_t step_den_;
  std::size_t taps_ = 0;        // a multiple of 8
  std::vector<float> table_;    // phases_ sets of taps_ taps each
  std::vector<float> history_;  // taps_ - 1 samples of the past, then the block being converted
  std::size_t position_ = 0;    // first input sample (into history_) of the next output
  std::uint32_t phase_ = 0;     // the next output's phase, 0 .. step_den_ - 1
  std::uint32_t phases_ = 0;    // phases in the table: step_den_, or fewer for a ratio of huge terms
  std::size_t max_output_ = 0;
};

// A float from the converter as a 16-bit sample: clamp to -1..1, scale by 32767, round half away from zero.
std::int16_t float_to_i16(float f);

}  // namespace voxantra
