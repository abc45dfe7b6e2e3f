/*
 * Keeps the input history and the overlap-add output of a short-time transform on half-bin
 * frequencies. Samples go into a ring per channel, `analyse` windows the latest block into a
 * spectrum, and `synthesise` windows the inverse and adds it at the output position. All channels
 * share the two positions, the normaliser and one time buffer, so they must advance together.
 */
#include "stft_engine.h"

#include <algorithm>

#include "stft_grid.h"

namespace voxantra::stretch {

void StftEngine::configure(unsigned channels, unsigned block, unsigned interval) {
  channels_ = channels;
  block_ = block;
  interval_ = interval;
  fft_size_ = fft_size_for_block(block);
  bins_ = fft_size_ / 2;
  offset_ = block / 2;
  // Holds a block delayed by a whole interval, the furthest back the stretcher analyses, plus one
  // spare slot.
  ring_length_ = block + interval + 1;
  input_ring_.assign(static_cast<std::size_t>(channels) * ring_length_, 0.0f);
  output_sum_.assign(static_cast<std::size_t>(channels) * block, 0.0f);
  normaliser_.assign(block, 0.0f);
  window_ = overlap_window(block, interval);
  spectrum_.assign(static_cast<std::size_t>(channels) * bins_, Cplx{});
  time_buffer_.assign(fft_size_, 0.0f);
  fft_.emplace(fft_size_);
  reset(0.1f);
}

void StftEngine::write_input(unsigned channel, const float* samples, unsigned count) {
  float* ring = input_ring_.data() + static_cast<std::size_t>(channel) * ring_length_;
  unsigned pos = input_position_;
  for (unsigned i = 0; i < count; ++i) {
    ring[pos] = samples[i];
    if (++pos == ring_length_) pos = 0;
  }
}

void StftEngine::advance_input(unsigned count) { input_position_ = (input_position_ + count) % ring_length_; }

void StftEngine::analyse(unsigned channel, unsigned delay) {
  const float* ring = input_ring_.data() + static_cast<std::size_t>(channel) * ring_length_;
  const unsigned length = ring_length_;
  // Adding twice the length first keeps the unsigned difference from going below zero. For length
  // 3601, position 0, block 2880 and delay 720 the start is 3602 % 3601 = 1.
  unsigned pos = (input_position_ + 2 * length - block_ - delay) % length;
  const unsigned h = offset_;
  const unsigned n = fft_size_;
  float* t = time_buffer_.data();
  // The half before the window centre wraps to the end of the transform, negated: half-bin transforms are
  // antiperiodic over N.
  for (unsigned i = 0; i < h; ++i) {
    t[n - h + i] = -window_[i] * ring[pos];
    if (++pos == length) pos = 0;
  }
  for (unsigned i = h; i < block_; ++i) {
    t[i - h] = window_[i] * ring[pos];
    if (++pos == length) pos = 0;
  }
  // The buffer still holds the previous transform, so the gap between the halves has to be zeroed
  // each time.
  std::fill(t + (block_ - h), t + (n - h), 0.0f);
  fft_->forward(t, spectrum(channel));
}

void StftEngine::add_window_products() {
  const float n = static_cast<float>(fft_size_);
  unsigned p = output_position_;
  for (unsigned i = 0; i < block_; ++i) {
    // Squared because the window is applied in `analyse` and again in `synthesise`.
    normaliser_[p] += window_[i] * window_[i] * n;
    if (++p == block_) p = 0;
  }
}

void StftEngine::synthesise(unsigned channel) {
  // The normaliser is shared, so it grows once per block, and channel 0 has to be part of every
  // block.
  if (channel == 0) add_window_products();
  float* t = time_buffer_.data();
  fft_->inverse(spectrum(channel), t);
  float* sum = output_sum_.data() + static_cast<std::size_t>(channel) * block_;
  const unsigned h = offset_;
  const unsigned n = fft_size_;
  unsigned p = output_position_;
  for (unsigned i = 0; i < h; ++i) {
    sum[p] -= window_[i] * t[n - h + i];
    if (++p == block_) p = 0;
  }
  for (unsigned i = h; i < block_; ++i) {
    sum[p] += window_[i] * t[i - h];
    if (++p == block_) p = 0;
  }
}

void StftEngine::reset(float weight) {
  input_position_ = block_;
  output_position_ = 0;
  std::fill(input_ring_.begin(), input_ring_.end(), 0.0f);
  std::fill(output_sum_.begin(), output_sum_.end(), 0.0f);
  std::fill(spectrum_.begin(), spectrum_.end(), Cplx{});
  std::fill(normaliser_.begin(), normaliser_.end(), 0.0f);
  add_window_products();
  // Going downwards, each slot adds one that is already summed, as if earlier blocks had
  // overlapped here. With 2880 and 720, slot 0 collects the products at 0, 720, 1440 and 2160.
  for (int i = static_cast<int>(block_) - static_cast<int>(interval_) - 1; i >= 0; --i) {
    normaliser_[i] += normaliser_[i + interval_];
  }
  for (float& v : normaliser_) v = weight * v + kNormaliserFloor;
  for (unsigned i = 0; i < interval_ && i < block_; ++i) consume_one();
}

void StftEngine::tail_walk() {
  unsigned p = output_position_;
  float highest = normaliser_[p];
  for (unsigned i = 0; i < block_; ++i) {
    highest = std::max(highest, normaliser_[p]);
    // The running maximum stops the normaliser from falling along the tail, where fewer windows
    // overlap.
    normaliser_[p] = highest;
    if (++p == block_) p = 0;
  }
}

}  // namespace voxantra::stretch
