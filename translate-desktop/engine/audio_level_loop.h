#pragma once
// The session's level reporter: every period, while the input runs, one "audio-level" event with the input and
// output levels, the speech queued for playback and the session's received speech time; it also keeps the
// playback-idle flag that the live model client reads, and passes on the input's notices as "engine-error".
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/input_level.h"
#include "base/shared_cell.h"
#include "engine/session_player.h"
#include "shell/events.h"

namespace voxantra {

struct AudioLevelInputs {
  std::shared_ptr<EventEmitter> events;
  StopFlag input_stop;  // the session input's stop flag: raised, the task ends before its next report
  InputLevelCell input_level;
  InputLevelCell output_level;  // the player's cell, or a cell of its own holding 0 without a player
  SharedFlag playback_idle;
  std::shared_ptr<std::atomic<std::uint64_t>> audio_total_ms;
  std::shared_ptr<SessionPlayer> player;  // none without an output device
  std::chrono::milliseconds period{80};
  // What the input has to tell the learner while it runs, asked every period; none without such an input.
  std::function<std::optional<std::string>()> input_notice;
};

// Reports at once, then every period (plus the time a pass takes), until the input's stop flag is raised or the
// task is cancelled.
boost::asio::awaitable<void> audio_level_loop(AudioLevelInputs inputs);

}  // namespace voxantra
