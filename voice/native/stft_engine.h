#pragma once
// Short-time transform engine of the shifter: an input ring, windowed analysis into half-bin spectra, and
// overlap-add synthesis with a running normaliser that divides out the window products actually accumulated.
// Every buffer is allocated by configure(); nothing else allocates.
#include <optional>
#include <vector>

#include "complex_value.h"
#include "half_bin_fft.h"

namespace voxantra::stretch {

class StftEngine {
 public:
  StftEngine() = default;

  // Fixes the grid, allocates the buffers, builds the transform and the windows, then resets with weight 0.1.
  void configure(unsigned channels, unsigned block, unsigned interval);

  unsigned channels() const { return channels_; }
  unsigned block() const { return block_; }
  unsigned interval() const { return interval_; }
  unsigned fft_size() const { return fft_size_; }
  unsigned bins() const { return bins_; }
  unsigned ring_length() const { return ring_length_; }
  unsigned input_position() const { return input_position_; }
  unsigned output_position() const { return output_position_; }
  const std::vector<float>& window() const { return window_; }
  const std::vector<float>& normaliser() const { return normaliser_; }

  // Copies `count` samples into the channel's ring at the input position (wrapping); the caller advances the
  // position once every channel has been written.
  void write_input(unsigned channel, const float* samples, unsigned count);
  void advance_input(unsigned count);

  // Windowed forward transform of the `block` ring samples that end `delay` samples before the input position.
  void analyse(unsigned channel, unsigned delay);
  // Inverse transform of the channel's spectrum, windowed and added from the output position on. Channel 0 also
  // adds the window products to the normaliser.
  void synthesise(unsigned channel);

  // Normalised output sample `offset` positions after the read position; `offset` is below one block. Called per
  // output sample, so the position wraps by one subtraction rather than a division.
  float read_output(unsigned channel, unsigned offset) const {
    unsigned p = output_position_ + offset;
    if (p >= block_) p -= block_;
    return output_sum_[channel * block_ + p] / normaliser_[p];
  }
  void consume_one() {
    for (unsigned c = 0; c < channels_; ++c) output_sum_[c * block_ + output_position_] = 0.0f;
    normaliser_[output_position_] = kNormaliserFloor;
    if (++output_position_ == block_) output_position_ = 0;
  }

  // Clears the ring, accumulator and spectra and seeds the normaliser with `weight` times the steady-state window
  // sums of the blocks before the start, so the first blocks fade in instead of being divided by their own small
  // window sum.
  void reset(float weight);
  // Running maximum over the normaliser from the read position through one block, so the tail of a flush never
  // gains level as its window sums shrink.
  void tail_walk();

  Cplx* spectrum(unsigned channel) { return spectrum_.data() + static_cast<std::size_t>(channel) * bins_; }

  static constexpr float kNormaliserFloor = 1e-30f;

 private:
  void add_window_products();

  unsigned channels_ = 0;
  unsigned block_ = 0;
  unsigned interval_ = 0;
  unsigned fft_size_ = 0;
  unsigned bins_ = 0;
  unsigned offset_ = 0;  // window sample at transform time 0, for analysis and synthesis
  unsigned ring_length_ = 0;
  std::vector<float> input_ring_;
  unsigned input_position_ = 0;
  std::vector<float> output_sum_;
  std::vector<float> normaliser_;
  unsigned output_position_ = 0;
  std::vector<float> window_;  // analysis and synthesis windows are identical
  std::vector<Cplx> spectrum_;
  std::vector<float> time_buffer_;
  std::optional<HalfBinFft> fft_;  // built by configure()
};

}  // namespace voxantra::stretch
