#pragma once
// The time limits and sizes of the live-model connection, in one place.
#include <chrono>
#include <cstdint>

namespace voxantra {

struct ConnectionLimits {
  // TCP, TLS and the WebSocket upgrade together; a silent server must not hang a session.
  std::chrono::milliseconds connect{15'000};
  // Close frame written and flushed; the server's answering close is not awaited.
  std::chrono::milliseconds close{5'000};
  // One 40 ms audio piece.
  std::chrono::milliseconds audio_write{30'000};
};

// Bytes of one audio piece at `sample_rate`: rate × 80 / 1000 (40 ms of 16-bit mono), at least one byte.
std::uint32_t audio_piece_bytes(std::uint32_t sample_rate);

}  // namespace voxantra
