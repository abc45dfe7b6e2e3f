#pragma once
// MicRing: the microphone's 16 kHz samples between the device's capture thread (the one writer) and the input's
// consumer (the one reader), with no lock on either side. It holds the newest `capacity` samples: a writer that laps
// a slow reader overwrites the oldest audio, and the reader skips what was overwritten, also while it was copying.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace voxantra {

class MicRing {
 public:
  explicit MicRing(std::size_t capacity);

  // Writer: appends the samples (of more than `capacity`, only the newest fit). Never locks, allocates or waits.
  void write(std::span<const std::int16_t> samples) noexcept;

  // Reader: up to out.size() of the oldest samples still held, in order; answers how many.
  std::size_t read(std::span<std::int16_t> out) noexcept;
  // Reader: how many samples a read could take now.
  std::size_t available() const noexcept;

  std::size_t capacity() const { return capacity_; }

 private:
  // The oldest sample index still held when the writer has reached `end`.
  std::uint64_t kept_from(std::uint64_t end) const { return end > capacity_ ? end - capacity_ : 0; }

  const std::size_t capacity_;
  std::unique_ptr<std::atomic<std::int16_t>[]> slots_;
  // Sample indexes count up for ever (64 bits never wrap); slot = index % capacity. `claimed` is the end of the
  // write in progress, set before its samples land; `written` the end of the completed writes.
  alignas(64) std::atomic<std::uint64_t> claimed_{0};
  alignas(64) std::atomic<std::uint64_t> written_{0};
  alignas(64) std::uint64_t read_ = 0;  // the reader's own
};

}  // namespace voxantra
