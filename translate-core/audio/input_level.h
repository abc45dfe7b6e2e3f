#pragma once
// The Input-level cell: a shared 32-bit atomic holding the bits of a float in 0..1, written by a capture side with
// plain stores and read by the level reporter. Lock-free, so an audio callback may write it.
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

namespace voxantra {

class InputLevel {
 public:
  void store(float level) { bits_.store(std::bit_cast<std::uint32_t>(level)); }
  float load() const { return std::bit_cast<float>(bits_.load()); }

 private:
  std::atomic<std::uint32_t> bits_{0};
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

using InputLevelCell = std::shared_ptr<InputLevel>;
using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline InputLevelCell make_input_level() { return std::make_shared<InputLevel>(); }
inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace voxantra
