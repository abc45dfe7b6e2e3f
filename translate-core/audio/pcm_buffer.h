#pragma once
// PcmBuffer: captured 16-bit PCM bytes waiting for their consumer, shared between a capture thread that appends and
// a consumer that takes from the front. Bounded: when the consumer falls behind, the oldest audio goes, so a stalled
// session never grows it without limit. Callers append whole samples and give an even limit, so what stays is
// aligned to samples.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace voxantra {

class PcmBuffer {
 public:
  // Keeps at most `limit` bytes; `reserve` bytes of room are made up front and again after each take_all.
  PcmBuffer(std::size_t limit, std::size_t reserve);

  // Appends, then drops the oldest bytes beyond the limit.
  void append(std::span<const std::uint8_t> bytes);
  // Up to `max` bytes from the front, whole 16-bit samples only (an odd last byte waits for its partner).
  std::vector<std::uint8_t> take_front(std::size_t max);
  // Everything buffered, leaving the buffer empty.
  std::vector<std::uint8_t> take_all();
  std::size_t size() const;

 private:
  const std::size_t limit_;
  const std::size_t reserve_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace voxantra
