#pragma once
// The audio writer of the session loop: one captured chunk goes out as realtime audio messages of 40 ms each.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/input_level.h"
#include "net/ws/live_connection.h"
#include "provider/google/connection/connection_limits.h"

namespace voxantra {

// Sends `chunk` (16-bit mono PCM at `sample_rate`) in pieces, each written within the audio write limit. Answers
// true when the sending was cut short (stop flag raised before a piece, a write failed or timed out), false when
// every piece went out. `chunk` must stay alive until the call ends; the limits are the frame's own copy.
boost::asio::awaitable<bool> send_audio_chunk(std::span<const std::uint8_t> chunk, LiveConnection& connection,
                                              const StopFlag& stop_flag, std::uint64_t& chunk_count,
                                              bool& first_chunk_logged, std::uint32_t sample_rate,
                                              ConnectionLimits limits);
// With the default limits; not a coroutine, so no caller's co_await holds a temporary of them.
boost::asio::awaitable<bool> send_audio_chunk(std::span<const std::uint8_t> chunk, LiveConnection& connection,
                                              const StopFlag& stop_flag, std::uint64_t& chunk_count,
                                              bool& first_chunk_logged, std::uint32_t sample_rate);

// The two halves of `send_audio_chunk`, for a writer that gathers several chunks into fewer messages: counting one
// chunk (and logging the first), and sending bytes as messages of at most 40 ms each.
void count_audio_chunk(std::size_t bytes, std::uint64_t& chunk_count, bool& first_chunk_logged,
                       std::uint32_t sample_rate);
boost::asio::awaitable<bool> send_audio_pieces(std::span<const std::uint8_t> bytes, LiveConnection& connection,
                                               const StopFlag& stop_flag, std::uint32_t sample_rate,
                                               ConnectionLimits limits);

}  // namespace voxantra
