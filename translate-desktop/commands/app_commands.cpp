// Bodies of the application commands: restart and the page's diagnostic line.
#include "base/log.h"
#include "commands/answers.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "session_control/session_exit.h"
#include "shell/app.h"

namespace voxantra::bodies {

Reply restart_app(CommandCall& call) {
  report_session_end_before_exit(call.state());  // a running session's relay hears of its end first
  ::voxantra::restart_app();
}

Reply diag_log(CommandCall& call) {
  // A trace line: written only when tracing is switched on.
  VOX_LOG_TRACE(logging::target::kCommands, "[UI] {}", call.text("msg"));
  return answer::nothing();
}

}  // namespace voxantra::bodies
