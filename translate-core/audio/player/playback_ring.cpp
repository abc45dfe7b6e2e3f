/*
 * Feeds samples to the ring's writer in arrival order, parking the surplus in the overflow queue
 * until a later push or drain finds room.
 */
#include "audio/player/playback_ring.h"

#include <algorithm>
#include <array>

namespace voxantra {

void drain_overflow(PlaybackRing& ring) {
  std::array<float, 1024> batch;
  while (!ring.overflow.empty()) {
    const std::size_t n = std::min(batch.size(), ring.overflow.size());
    // The writer takes a contiguous span, which a deque cannot give.
    std::copy_n(ring.overflow.begin(), n, batch.begin());
    const std::size_t written = ring.writer.write({batch.data(), n});
    ring.overflow.erase(ring.overflow.begin(), ring.overflow.begin() + static_cast<std::ptrdiff_t>(written));
    if (written < n) return;  // the ring is full
  }
}

void push_to_ring(PlaybackRing& ring, std::span<const float> samples) {
  drain_overflow(ring);
  // Writing past samples that still wait would play the new ones too early.
  std::size_t written = ring.overflow.empty() ? ring.writer.write(samples) : 0;
  ring.overflow.insert(ring.overflow.end(), samples.begin() + static_cast<std::ptrdiff_t>(written), samples.end());
}

}  // namespace voxantra
