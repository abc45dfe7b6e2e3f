#include "audio/mic/mic_ring.h"

#include <algorithm>

namespace voxantra {

MicRing::MicRing(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), slots_(new std::atomic<std::int16_t>[capacity_]) {
  for (std::size_t k = 0; k < capacity_; ++k) slots_[k].store(0, std::memory_order_relaxed);
}

void MicRing::write(std::span<const std::int16_t> samples) noexcept {
  if (samples.size() > capacity_) samples = samples.last(capacity_);
  const std::uint64_t w = written_.load(std::memory_order_relaxed);
  claimed_.store(w + samples.size(), std::memory_order_relaxed);
  // Released with each sample: a reader that sees any of them also sees the claim, and so knows which slots they
  // replaced.
  std::size_t slot = static_cast<std::size_t>(w % capacity_);
  for (const std::int16_t s : samples) {
    slots_[slot].store(s, std::memory_order_release);
    if (++slot == capacity_) slot = 0;
  }
  written_.store(w + samples.size(), std::memory_order_release);
}

std::size_t MicRing::read(std::span<std::int16_t> out) noexcept {
  for (;;) {
    const std::uint64_t w = written_.load(std::memory_order_acquire);
    const std::uint64_t start = std::max(read_, kept_from(w));
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), w - start));
    std::size_t slot = static_cast<std::size_t>(start % capacity_);
    for (std::size_t k = 0; k < n; ++k) {
      out[k] = slots_[slot].load(std::memory_order_acquire);
      if (++slot == capacity_) slot = 0;
    }
    const std::uint64_t valid_from = kept_from(claimed_.load(std::memory_order_relaxed));
    if (valid_from <= start) {
      read_ = start + n;
      return n;
    }
    // The writer lapped us while we copied: what we took may be newer audio. Start again from the oldest kept.
    read_ = valid_from;
  }
}

std::size_t MicRing::available() const noexcept {
  const std::uint64_t w = written_.load(std::memory_order_acquire);
  return static_cast<std::size_t>(w - std::max(read_, kept_from(w)));
}

}  // namespace voxantra
