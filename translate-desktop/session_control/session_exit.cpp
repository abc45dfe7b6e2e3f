#include "session_control/session_exit.h"

#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/thread.h"
#include "session/relay_client.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

// The process's reports in flight; joined by await_session_end_reports, and at the latest when the process ends.
class SessionEndReports {
 public:
  ~SessionEndReports() { await(); }

  // False when no thread could be started (the work has not run).
  bool start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    try {
      threads_.emplace_back([work = std::move(work)] {
        set_current_thread_name("exit-report");
        try {
          work();
        } catch (const std::exception& e) {
          VOX_LOG_WARN(logging::target::kApp, "[SHUTDOWN] Reporting the session's end failed: {}", e.what());
        }
      });
      return true;
    } catch (const std::system_error& e) {
      VOX_LOG_WARN(logging::target::kApp, "[SHUTDOWN] No thread to report the session's end: {}", e.what());
      return false;
    }
  }

  void await() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

SessionEndReports& session_end_reports() {
  static SessionEndReports reports;
  return reports;
}

}  // namespace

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

void start_session_end_report(TranslateState state, std::shared_ptr<HttpClient> http, std::chrono::milliseconds limit) {
  if (!state.relay_session.get()) return;  // nothing to tell
  // Without a thread the engine's own end still tells the relay when it can.
  (void)session_end_reports().start([state = std::move(state), http = std::move(http), limit]() mutable {
    report_session_end_before_exit(state, http, limit);
  });
}

void await_session_end_reports() { session_end_reports().await(); }

void restart_after_session_end_report(TranslateState state) {
  if (!state.relay_session.get()) restart_app();
  auto report_then_end = [state]() mutable {
    report_session_end_before_exit(state);
    restart_app();
  };
  if (!session_end_reports().start(report_then_end)) report_then_end();  // no thread: the process must end all the same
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
  (void)app.events->emit(page_events::kEngineState.name, json::Value("Idle"));  // a failure to emit is ignored
  start_session_end_report(app.state);
  VOX_LOG_INFO(logging::target::kApp, "[SHUTDOWN] Engine cancelled");
}

}  // namespace voxantra
