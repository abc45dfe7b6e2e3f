/*
 * Counts each request, then answers with an empty chunk instead of nullopt.
 */
#include "engine/silent_audio_source.h"

namespace voxantra {

boost::asio::awaitable<std::optional<PcmChunk>> SilentAudioSource::next_chunk() {
  requests_.fetch_add(1, std::memory_order_relaxed);
  co_return PcmChunk{};
}

}  // namespace voxantra
