/*
 * Routes session commands by name. run awaits the start and stop commands and hands other names to
 * call, which answers at once, so run reaches the whole set.
 */
#include "session_control/session_service.h"

#include "commands/command_call.h"
#include "shell/app.h"

namespace voxantra {

SessionService::SessionService(EngineLauncher launch, std::shared_ptr<const EngineServices> engine,
                               SessionCommandLimits limits)
    : launch_(std::move(launch)), engine_(std::move(engine)), limits_(limits) {}

Reply SessionService::call(CommandCall& call) {
  const std::string_view name = call.name();
  if (name == "send_text") return send_text(call.state(), call.text("text"));
  if (name == "get_session_time") return get_session_time(call.state());
  if (name == "get_elapsed_seconds") return get_elapsed_seconds(call.state());
  if (name == "was_user_stopped") return was_user_stopped(call.state());
  // A start or stop that comes through call ends here too, since only run can await them.
  return UnavailableService().call(call);
}

boost::asio::awaitable<Reply> SessionService::run(CommandCall& call) {
  const std::string_view name = call.name();
  if (name == "start_translation") {
    // launch_ is passed by reference, so this object must outlive the awaited start.
    Reply reply = co_await start_translation(call.app(), start_arguments(call), launch_, engine_, limits_);
    co_return reply;
  }
  if (name == "stop_translation") {
    Reply reply = co_await stop_translation(call.app());
    co_return reply;
  }
  co_return this->call(call);
}

}  // namespace voxantra
