#include <mutex>
#include <optional>

#include "base/log.h"
#include "base/off_thread.h"
#include "commands/answers.h"
#include "session_control/session_commands.h"
#include "shell/app.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

void raise_input_stop_flag(TranslateState& state) {
  auto flag = state.engine_stop_flag.lock();
  if (*flag) (**flag)->store(true);
}

}  // namespace

boost::asio::awaitable<Reply> stop_translation(App& app) {
  VOX_LOG_INFO(logging::target::kCommands, "[STOP] Received stop request");
  TranslateState& state = app.state;
  std::shared_ptr<Session> session = state.session;
  std::optional<Session::PendingStop> pending;
  {
    // The watchdog sees Stopping in the engine state and the lifecycle together, never one without the other.
    std::lock_guard transition(session->transition_mutex());
    if (!session->is_running()) {
      VOX_LOG_INFO(logging::target::kCommands, "[STOP] No session running, ignoring");
      co_return answer::nothing();
    }
    state.engine_state.set(EngineState::stopping());
    (void)app.events->emit(page_events::kEngineState.name, json::Value("Stopping"));
    session->mark_user_stopped();
    raise_input_stop_flag(state);  // no more audio is read or sent once the user has stopped
    pending = session->begin_stop();
  }

  std::uint64_t exited = session->current_id();
  if (pending) {
    std::function<std::uint64_t()> wait = [session, pending = *pending] {
      session->finish_stop(pending);
      return pending.id;
    };
    std::function<std::uint64_t(std::string)> no_thread = [](std::string reason) -> std::uint64_t {
      VOX_LOG_ERROR(logging::target::kCommands, "[STOP] Cannot start the joining thread: {}", reason);
      return 0;
    };
    std::string thread_name = "session-stop";
    exited = co_await off_thread<std::uint64_t>(std::move(thread_name), std::move(wait), std::move(no_thread));
  }
  VOX_LOG_INFO(logging::target::kCommands, "[STOP] Thread for session {} has exited", exited);

  // A session admitted while this stop waited (after the watchdog forced Idle) keeps its player, its input, its
  // resume record and its state: the stored ones are now that session's.
  const auto still_newest = [&] { return !pending || session->current_id() == pending->id; };
  bool newest = false;
  {
    std::lock_guard transition(session->transition_mutex());
    newest = still_newest();
  }
  if (newest) {
    auto player = state.audio_player.lock();
    if (*player) (**player)->stop();
  }
  {
    std::lock_guard transition(session->transition_mutex());
    newest = newest && still_newest();
    if (newest) {
      raise_input_stop_flag(state);
      state.resume_record.set(std::nullopt);
      state.engine_state.set(EngineState::idle());
      (void)app.events->emit(page_events::kEngineState.name, json::Value("Idle"));
    }
  }
  if (!newest) {
    VOX_LOG_INFO(logging::target::kCommands, "[STOP] Done — a newer session runs and keeps its state");
    co_return answer::nothing();
  }
  VOX_LOG_INFO(logging::target::kCommands, "[STOP] Done — state is Idle");
  co_return answer::nothing();
}

}  // namespace voxantra
