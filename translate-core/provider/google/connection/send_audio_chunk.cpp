/*
 * Cuts captured PCM into pieces, wraps each as a base64 audio message and writes them one after
 * another, so a piece starts only when the previous write has succeeded. The chunk counter and the
 * first-chunk flag belong to the caller and carry over from call to call. A raised stop flag or an
 * unsuccessful write ends the loop and leaves the remaining pieces unsent.
 */
#include "provider/google/connection/send_audio_chunk.h"

#include <algorithm>

#include "base/base64.h"
#include "base/log.h"
#include "provider/google/protocol/client_messages.h"

namespace voxantra {

// Two bytes a sample for 40 ms is rate * 80 / 1000, so 16000 Hz gives 1280 bytes. The product is
// taken in 64 bits so that a large rate cannot overflow it, and the minimum of 1 keeps the send
// loop advancing for rates below 13, where the division gives 0.
std::uint32_t audio_piece_bytes(std::uint32_t sample_rate) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{sample_rate} * 80 / 1000));
}

boost::asio::awaitable<bool> send_audio_chunk(std::span<const std::uint8_t> chunk, LiveConnection& connection,
                                              const StopFlag& stop_flag, std::uint64_t& chunk_count,
                                              bool& first_chunk_logged, std::uint32_t sample_rate) {
  return send_audio_chunk(chunk, connection, stop_flag, chunk_count, first_chunk_logged, sample_rate,
                          ConnectionLimits());
}

void count_audio_chunk(std::size_t bytes, std::uint64_t& chunk_count, bool& first_chunk_logged,
                       std::uint32_t sample_rate) {
  if (!first_chunk_logged) {
    first_chunk_logged = true;
    VOX_LOG_DEBUG(logging::target::kGoogleClient,
                  "[Voxantra] First audio chunk: {}B sample_rate={}Hz (audio flow STARTED)", bytes, sample_rate);
  }
  ++chunk_count;
}

boost::asio::awaitable<bool> send_audio_pieces(std::span<const std::uint8_t> bytes, LiveConnection& connection,
                                               const StopFlag& stop_flag, std::uint32_t sample_rate,
                                               ConnectionLimits limits) {
  const std::size_t piece = audio_piece_bytes(sample_rate);
  std::string encoded;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // Read between pieces only: a write already under way runs to its end or its limit. Empty
    // input never gets here and answers false even with the flag raised.
    if (stop_flag && stop_flag->load()) co_return true;
    encoded.clear();
    base64::encode_into(bytes.subspan(at, std::min(piece, bytes.size() - at)), encoded);
    auto written = co_await connection.send_text(build_audio_input(encoded, sample_rate), limits.audio_write);
    if (written.kind == WriteResult::Kind::TimedOut) co_return true;
    if (written.kind == WriteResult::Kind::Failed) {
      VOX_LOG_DEBUG(logging::target::kGoogleClient, "[SEND] Write error: {}", written.error);
      co_return true;
    }
  }
  co_return false;
}

boost::asio::awaitable<bool> send_audio_chunk(std::span<const std::uint8_t> chunk, LiveConnection& connection,
                                              const StopFlag& stop_flag, std::uint64_t& chunk_count,
                                              bool& first_chunk_logged, std::uint32_t sample_rate,
                                              ConnectionLimits limits) {
  // Counted before the first write, so a chunk that is cut short counts too.
  count_audio_chunk(chunk.size(), chunk_count, first_chunk_logged, sample_rate);
  co_return co_await send_audio_pieces(chunk, connection, stop_flag, sample_rate, limits);
}

}  // namespace voxantra
