/*
 * Hands out a default chunk inside an engaged optional, without suspending.
 */
#include "audio/silent_audio_source.h"

namespace voxantra {

boost::asio::awaitable<std::optional<PcmChunk>> SilentAudioSource::next_chunk() { co_return PcmChunk{}; }

}  // namespace voxantra
