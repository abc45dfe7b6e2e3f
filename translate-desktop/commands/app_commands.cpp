// Bodies of the application commands: restart and the page's diagnostic line.
#include "base/log.h"
#include "commands/answers.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "session_control/session_exit.h"
#include "shell/app.h"

namespace voxantra::bodies {

Reply restart_app(CommandCall& call) {
  // A running session's relay hears of its end first, off the window's thread; the process then ends and the call
  // is never answered.
  restart_after_session_end_report(call.state());
  return answer::nothing();
}

Reply diag_log(CommandCall& call) {
  // A trace line: written only when tracing is switched on.
  VOX_LOG_TRACE(logging::target::kCommands, "[UI] {}", call.text("msg"));
  return answer::nothing();
}

}  // namespace voxantra::bodies
