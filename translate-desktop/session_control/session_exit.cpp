#include "session_control/session_exit.h"

#include <thread>
#include <utility>

#include "base/log.h"
#include "session/relay_client.h"

namespace voxantra {

void report_session_end_before_exit(TranslateState& state, const std::shared_ptr<HttpClient>& http,
                                    std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const std::optional<RelaySession> record = state.relay_session.get();
  if (!record) return;
  const auto elapsed = std::chrono::steady_clock::now() - record->started_at;
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  const auto still_held = [&] {
    const auto held = state.relay_session.get();
    return held && held->session_id == record->session_id;
  };
  if (report_session_end_now(*http, *record, *state.disconnect_reported, static_cast<std::uint64_t>(seconds), limit)) {
    auto held = state.relay_session.lock();
    if (*held && (*held)->session_id == record->session_id) held->reset();
    return;
  }
  // Someone else is telling the relay (the session's own end, or the window's close while the page asks for a
  // restart): the process waits until that report is done, which clears the record, before it goes.
  while (still_held() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void on_window_event(App& app, WindowEvent event) {
  if (event == WindowEvent::Other) return;
  VOX_LOG_INFO(logging::target::kApp, "[SHUTDOWN] Window closing — cancelling session if running");
  switch (app.state.engine_state.get().kind) {
    case EngineState::Kind::Idle:
    case EngineState::Kind::Error:
    case EngineState::Kind::Finished: return;
    default: break;
  }
  app.state.session->force_stop();
  if (auto player = app.state.audio_player.get()) (*player)->stop();
  if (auto flag = app.state.engine_stop_flag.get()) (*flag)->store(true);
  app.state.engine_state.set(EngineState::idle());
  (void)app.events->emit("engine-state", json::Value("Idle"));  // a failure to emit is ignored
  report_session_end_before_exit(app.state);
  VOX_LOG_INFO(logging::target::kApp, "[SHUTDOWN] Engine cancelled");
}

}  // namespace voxantra
