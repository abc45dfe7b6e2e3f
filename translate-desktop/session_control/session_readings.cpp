/*
 * Turns readings of the shared session into command replies, each asked of the session anew at the
 * call.
 */
#include <chrono>

#include "commands/answers.h"
#include "session_control/session_commands.h"
#include "shell/state.h"

namespace voxantra {

Reply get_session_time(TranslateState& state) { return answer::text(state.session->format_session_time()); }

Reply get_elapsed_seconds(TranslateState& state) {
  // The cast cuts toward zero: 59.9 s elapsed is answered as 59.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(state.session->elapsed()).count();
  return answer::u64(static_cast<std::uint64_t>(seconds));
}

Reply was_user_stopped(TranslateState& state) { return answer::flag(state.session->was_user_stopped()); }

}  // namespace voxantra
