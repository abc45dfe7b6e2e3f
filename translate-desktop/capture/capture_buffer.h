#pragma once
// The bytes captured but not yet handed out, bounded to the newest `limit` bytes.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace voxantra {

class CaptureBuffer {
 public:
  CaptureBuffer(std::size_t limit, std::size_t reserve);

  // Appends, then drops the oldest bytes beyond the limit.
  void append(std::span<const std::uint8_t> bytes);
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
