/*
 * Moves float samples between two threads through two ever-growing counters, one advanced by the
 * writer and one by the reader; their difference is the fill level. Each half loads its own
 * counter relaxed, since no other thread changes it, and the other half's with acquire.
 */
#include "audio/player/sample_ring.h"

#include <algorithm>

namespace voxantra {

std::size_t RingWriter::size() const {
  auto w = s_->written.load(std::memory_order_relaxed);
  auto r = s_->read.load(std::memory_order_acquire);
  return static_cast<std::size_t>(w - r);
}

std::size_t RingWriter::write(std::span<const float> samples) {
  const std::size_t cap = s_->data.size();
  const auto w = s_->written.load(std::memory_order_relaxed);
  // Acquire: the reader is done with the slots it has released before we overwrite them.
  const auto r = s_->read.load(std::memory_order_acquire);
  // A block may be cut short: with cap 5, w 4 and r 3, four slots are free, so five samples become
  // four.
  const std::size_t n = std::min(samples.size(), cap - static_cast<std::size_t>(w - r));
  for (std::size_t k = 0; k < n; ++k) s_->data[(w + k) % cap] = samples[k];
  // Release: the samples are in place before the reader can see the new count.
  s_->written.store(w + n, std::memory_order_release);
  return n;
}

std::size_t RingReader::size() const {
  auto w = s_->written.load(std::memory_order_acquire);
  auto r = s_->read.load(std::memory_order_relaxed);
  return static_cast<std::size_t>(w - r);
}

bool RingReader::pop(float& out) noexcept { return read({&out, 1}) == 1; }

std::size_t RingReader::read(std::span<float> out) noexcept {
  const std::size_t cap = s_->data.size();
  const auto r = s_->read.load(std::memory_order_relaxed);
  const auto w = s_->written.load(std::memory_order_acquire);
  const std::size_t n = std::min(out.size(), static_cast<std::size_t>(w - r));
  for (std::size_t k = 0; k < n; ++k) out[k] = s_->data[(r + k) % cap];
  // Release hands the slots back only after they have been copied out.
  s_->read.store(r + n, std::memory_order_release);
  return n;
}

std::pair<RingWriter, RingReader> make_sample_ring(std::size_t capacity) {
  // A capacity of 0 becomes 1, because slots are found modulo the capacity.
  auto s = std::make_shared<ring_detail::Storage>(std::max<std::size_t>(capacity, 1));
  return {RingWriter(s), RingReader(s)};
}

}  // namespace voxantra
