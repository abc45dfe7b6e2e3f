#pragma once
// PlaybackRing: the writer half of the playback ring and the overflow queue of samples that did not fit. Used only
// under the player's ring lock. No sample is ever dropped: what does not fit waits in `overflow`, in order.
#include <cstdint>
#include <deque>
#include <span>

#include "audio/player/sample_ring.h"

namespace voxantra {

struct PlaybackRing {
  RingWriter writer;
  std::deque<float> overflow;

  // Samples in the ring plus those waiting in `overflow`.
  std::uint64_t queued() const { return writer.size() + overflow.size(); }
};

// Moves waiting samples from the front of `overflow` into the ring while it has room.
void drain_overflow(PlaybackRing& ring);

// Waiting samples first, then the new ones; what does not fit goes to the back of `overflow`.
void push_to_ring(PlaybackRing& ring, std::span<const float> samples);

}  // namespace voxantra
