/*
 * One mutex guards the bytes, so each append or take is a single step to the other thread.
 */
#include "audio/pcm_buffer.h"

#include <algorithm>

namespace voxantra {

PcmBuffer::PcmBuffer(std::size_t limit, std::size_t reserve) : limit_(limit), reserve_(reserve) {
  bytes_.reserve(reserve_);
}

void PcmBuffer::append(std::span<const std::uint8_t> bytes) {
  // An oversized block keeps only its tail, so the erase below never asks for more than is held:
  // with a limit of 10, 8 held and 6 added, 4 go.
  if (bytes.size() >= limit_) bytes = bytes.subspan(bytes.size() - limit_);
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t total = bytes_.size() + bytes.size();
  if (total > limit_) bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(total - limit_));
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> PcmBuffer::take_front(std::size_t max) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing the low bit rounds down to even: 7 held and a max of 5 give 4.
  const auto n = static_cast<std::ptrdiff_t>(std::min(bytes_.size(), max) & ~std::size_t{1});
  std::vector<std::uint8_t> out(bytes_.begin(), bytes_.begin() + n);
  bytes_.erase(bytes_.begin(), bytes_.begin() + n);
  return out;
}

std::vector<std::uint8_t> PcmBuffer::take_all() {
  std::vector<std::uint8_t> out;
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes_.empty()) return out;
  out.swap(bytes_);
  // The swap gave the old storage away with the audio.
  bytes_.reserve(reserve_);
  return out;
}

std::size_t PcmBuffer::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_.size();
}

}  // namespace voxantra
