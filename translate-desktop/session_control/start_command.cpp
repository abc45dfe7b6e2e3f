#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

#include "base/log.h"
#include "base/thread.h"
#include "commands/answers.h"
#include "commands/command_call.h"
#include "engine/engine_thread_main.h"
#include "session/relay_client.h"
#include "session_control/session_commands.h"
#include "shell/app.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;

void emit_state(App& app, const char* name) {
  (void)app.events->emit(page_events::kEngineState.name, json::Value(name));
}

// Waits, without holding a worker, until the previous session's engine thread has ended; false after the limit.
asio::awaitable<bool> previous_engine_ended(Session& session, const SessionCommandLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.previous_engine_wait;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (!session.previous_engine_thread_ended()) {
    // Another start won meanwhile: the thread in the slot is its own, not one to wait for.
    if (session.lifecycle() != SessionLifecycle::idle()) co_return false;
    if (std::chrono::steady_clock::now() >= deadline) co_return false;
    pause.expires_after(limits.previous_engine_poll);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return true;
}

}  // namespace

EngineLauncher default_engine_launcher() {
  return [](EngineInputs inputs) -> Result<std::thread, std::string> {
    auto shared = std::make_shared<EngineInputs>(std::move(inputs));
    return spawn_named("engine", [shared] { engine_thread_main(std::move(*shared)); });
  };
}

EngineArgs start_arguments(const CommandCall& call) {
  EngineArgs a;
  a.target_lang = call.text("targetLang");
  a.source_lang = call.opt_text("sourceLang").value_or("");
  a.mode = call.opt_text("mode").value_or("translate");
  a.voice = call.opt_text("voice").value_or("Puck");
  a.server_url = relay_url_setting().value_or(call.text("serverUrl"));
  a.api_key = call.text("apiKey");
  a.platform = call.text("platform");
  a.device_name = call.opt_text("deviceName");
  a.input_mode = call.opt_text("inputMode").value_or("Microphone");
  a.app_pid = call.opt_u32("appPid");
  a.agent_text = call.opt_text("agentText");
  a.agent_mode = call.opt_text("agentMode");
  a.lesson_topic = call.opt_text("lessonTopic");
  a.review_words = call.opt_text("reviewWords");
  a.drill_words = call.opt_text("drillWords");
  return a;
}

asio::awaitable<Reply> start_translation(App& app, EngineArgs args, const EngineLauncher& launch,
                                         std::shared_ptr<const EngineServices> services, SessionCommandLimits limits) {
  VOX_LOG_INFO(logging::target::kCommands, "[START] Attempting to start translation session");
  TranslateState& state = app.state;
  std::shared_ptr<Session> session = state.session;
  const bool was_idle = session->lifecycle() == SessionLifecycle::idle();
  // An ending engine thread is waited for here, outside every lock and without blocking a worker.
  if (was_idle) (void)co_await previous_engine_ended(*session, limits);

  {
    // The watchdog never sees the new lifecycle without its engine state and heartbeat baseline, and a stop never
    // sees the new session without its engine thread: the thread is started and attached before the lock goes, so
    // the stop waits for it (a stop between the two would end the session without waiting, and the next start
    // would run a second engine thread beside this one).
    std::lock_guard transition(session->transition_mutex());
    std::optional<std::uint64_t> acquired = session->acquire(std::chrono::nanoseconds(0));
    if (!acquired) {
      VOX_LOG_WARN(logging::target::kCommands, "[START] {}", "Already running");
      co_return answer::error("Already running");
    }
    const std::uint64_t id = *acquired;
    VOX_LOG_INFO(logging::target::kCommands, "[START] Session acquired: {}", id);
    state.engine_state.set(EngineState::connecting());
    emit_state(app, "Connecting");
    state.input_level->store(0.0f);
    state.last_heartbeat_at.set(services->clock->now());
    state.ui_state.set("Connecting");
    state.ui_session_time.set(std::string());
    state.session_time_changed_at.set(services->clock->now());
    (void)state.disconnect_reported->exchange(false);

    EngineInputs inputs{state, app.events, id, std::move(args), services};
    Result<std::thread, std::string> thread = launch(std::move(inputs));
    if (!thread) {
      // Nothing runs for this session: give the slot back instead of leaving it to the watchdog.
      VOX_LOG_ERROR(logging::target::kCommands, "[START] Failed to start engine thread: {}", thread.error());
      session->finish();
      state.engine_state.set(EngineState::idle());
      emit_state(app, "Idle");
      co_return answer::error("Failed to start engine thread: " + thread.error());
    }
    session->attach_engine_thread(std::move(thread).value());
  }
  VOX_LOG_INFO(logging::target::kCommands, "[START] Engine thread spawned successfully");
  co_return answer::nothing();
}

}  // namespace voxantra
