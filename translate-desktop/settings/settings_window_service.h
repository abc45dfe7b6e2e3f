#pragma once
// The heartbeat, window and screen-sharing flag commands: ui_heartbeat, set_fullscreen, set_auto_share_screen and
// set_exclude_own_window.
#include <memory>
#include <string>

#include "base/clock.h"
#include "commands/command_service.h"
#include "shell/state.h"

namespace voxantra {

// Records the page's view of the session at `now` (one reading for both stamps). The session-time stamp moves only
// when the text differs from the stored one; the heartbeat stamp moves every time. Lock order:
// session_time_changed_at, then ui_session_time inside it; the rest one at a time.
void record_ui_heartbeat(TranslateState& state, MonoInstant now, const std::string& ui_state,
                         const std::string& session_time);

class SettingsAndWindowService final : public CommandService {
 public:
  explicit SettingsAndWindowService(std::shared_ptr<Clock> clock = system_clock()) : clock_(std::move(clock)) {}

  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

 private:
  std::shared_ptr<Clock> clock_;
};

}  // namespace voxantra
