#pragma once
// A lock-free single-producer, single-consumer ring of float samples with a writer half and a reader half. Each
// half is used by one thread at a time; the two halves may run on two threads with no lock between them. The
// storage lives as long as either half.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace voxantra {

namespace ring_detail {
struct Storage {
  explicit Storage(std::size_t capacity) : data(capacity) {}
  std::vector<float> data;
  // Monotonic counters of samples written and read; slot = counter % capacity. 64 bits never wrap in practice.
  alignas(64) std::atomic<std::uint64_t> written{0};
  alignas(64) std::atomic<std::uint64_t> read{0};
};
}  // namespace ring_detail

class RingWriter {
 public:
  RingWriter() = default;
  explicit RingWriter(std::shared_ptr<ring_detail::Storage> s) : s_(std::move(s)) {}

  std::size_t capacity() const { return s_->data.size(); }
  // Samples in the ring as the writer sees them (the reader may have taken some meanwhile).
  std::size_t size() const;
  bool full() const { return size() >= capacity(); }
  // Writes as many of `samples` as fit, in order; answers how many.
  std::size_t write(std::span<const float> samples);
  bool push(float sample) { return write({&sample, 1}) == 1; }

 private:
  std::shared_ptr<ring_detail::Storage> s_;
};

class RingReader {
 public:
  RingReader() = default;
  explicit RingReader(std::shared_ptr<ring_detail::Storage> s) : s_(std::move(s)) {}

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // One sample, or false when the ring is empty. Never locks, allocates or waits.
  bool pop(float& out) noexcept;
  // Up to out.size() samples; answers how many.
  std::size_t read(std::span<float> out) noexcept;

 private:
  std::shared_ptr<ring_detail::Storage> s_;
};

std::pair<RingWriter, RingReader> make_sample_ring(std::size_t capacity);

}  // namespace voxantra
