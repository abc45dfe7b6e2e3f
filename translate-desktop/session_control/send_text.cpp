/*
 * Trims typed text and passes it to the live session's sender, answering blank text or a missing
 * session without sending.
 */
#include "base/log.h"
#include "commands/answers.h"
#include "session_control/session_commands.h"
#include "shell/state.h"
#include "text/text_utils.h"

namespace voxantra {

Reply send_text(TranslateState& state, std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return answer::text("empty");
  std::string owned(trimmed);
  // Held until return, so the sender cannot be replaced between the check and try_send.
  auto sender = state.text_sender.lock();
  if (!*sender) {
    VOX_LOG_INFO(logging::target::kCommands, "[TEXT] No active session — dropping user text");
    return answer::text("no_session");
  }
  VOX_LOG_INFO(logging::target::kCommands, "[TEXT] Sending user text to session (len={})", owned.size());
  if (!(**sender)->try_send(std::move(owned))) return answer::error("Text channel closed");
  return answer::text("sent");
}

}  // namespace voxantra
