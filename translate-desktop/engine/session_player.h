#pragma once
// What a session does with the speech output: queue the model's speech, lift an interrupt, read the queue depth and
// the output level, and silence everything when the session ends. The process-wide AudioPlayer stands behind it.
#include <cstdint>
#include <memory>
#include <span>

#include "audio/audio_player.h"
#include "audio/input_level.h"

namespace voxantra {

class SessionPlayer {
 public:
  virtual ~SessionPlayer() = default;
  virtual void play_chunk(std::span<const std::uint8_t> pcm, std::uint32_t sample_rate, std::uint16_t channels) = 0;
  virtual void clear_interrupt() = 0;
  // The model's turn is over: what the voice tone still holds is played now, and a turn too short to have started
  // the output starts it.
  virtual void finish_turn() = 0;
  virtual std::uint64_t buffered_ms() = 0;
  virtual InputLevelCell output_level_cell() = 0;
  virtual void stop() = 0;
};

// The session's view of the process-wide player.
std::shared_ptr<SessionPlayer> session_player(AudioPlayerPtr player);

}  // namespace voxantra
