/*
 * Answers four commands by writing to shared state or to the host. The dispatcher matches the
 * command name and hands the call on: a heartbeat goes into the TranslateState with one clock
 * reading, full screen goes to the host, and the two sharing flags are exchanged, logged and
 * echoed back. Other names fall through to UnavailableService.
 */
#include "settings/settings_window_service.h"

#include "base/log.h"
#include "capture/exclude_own_window.h"
#include "commands/answers.h"
#include "commands/command_call.h"
#include "shell/app.h"

namespace voxantra {
namespace {

std::string_view bool_text(bool b) { return b ? "true" : "false"; }

Reply set_fullscreen(CommandCall& call) {
  // The host is the window "main"; without one there is nothing to change and nothing to report.
  std::shared_ptr<HostOperations> host = call.app().host;
  if (!host) return answer::nothing();
  host->set_fullscreen(call.flag("fullscreen"));
  return answer::nothing();
}

Reply set_auto_share_screen(CommandCall& call) {
  bool enabled = call.flag("enabled");
  call.state().auto_share_screen->exchange(enabled);
  VOX_LOG_INFO(logging::target::kCommands, "[SCREEN] auto_share_screen = {}", bool_text(enabled));
  return answer::flag(enabled);
}

Reply set_exclude_own_window(CommandCall& call) {
  // Read before the exchange, so a refused argument leaves the flag as it was.
  bool enabled = call.flag("enabled");
  exclude_own_window.exchange(enabled);
  VOX_LOG_INFO(logging::target::kCommands, "[SCREEN] exclude_own_window = {}", bool_text(enabled));
  return answer::flag(enabled);
}

}  // namespace

void record_ui_heartbeat(TranslateState& state, MonoInstant now, const std::string& ui_state,
                         const std::string& session_time) {
  {
    auto changed_at = state.session_time_changed_at.lock();
    bool differs = false;
    {
      // The comparison has to come before the new text is stored below; stored first, the two
      // would be equal and the stamp would not move.
      auto stored = state.ui_session_time.lock();
      differs = *stored != session_time;
    }
    if (differs) *changed_at = now;
  }
  state.ui_session_time.set(session_time);
  state.ui_state.set(ui_state);
  state.last_heartbeat_at.set(now);
}

Reply SettingsAndWindowService::call(CommandCall& call) {
  std::string_view name = call.name();
  if (name == "ui_heartbeat") {
    record_ui_heartbeat(call.state(), clock_->now(), call.text("uiState"), call.text("sessionTime"));
    return answer::nothing();
  }
  if (name == "set_fullscreen") return set_fullscreen(call);
  if (name == "set_auto_share_screen") return set_auto_share_screen(call);
  if (name == "set_exclude_own_window") return set_exclude_own_window(call);
  return UnavailableService().call(call);
}

// The parameter hides the method of the same name, hence this->. The coroutine finishes without
// suspending.
boost::asio::awaitable<Reply> SettingsAndWindowService::run(CommandCall& call) { co_return this->call(call); }

}  // namespace voxantra
