#pragma once
// A session that ends with the process (its window closed, the page asked for a restart) is reported to the relay
// the way a stop reports it, once, within a short limit, before the process goes. The report runs on a thread of its
// own: the window's thread never waits for the relay.
#include <chrono>
#include <memory>

#include "net/http_client.h"
#include "shell/app.h"
#include "shell/state.h"
#include "shell/window.h"

namespace voxantra {

inline constexpr std::chrono::milliseconds kExitReportLimit{2'000};

void report_session_end_before_exit(TranslateState& state, const std::shared_ptr<HttpClient>& http = make_http_client(),
                                    std::chrono::milliseconds limit = kExitReportLimit);

// Starts report_session_end_before_exit on a thread of its own ("exit-report") and returns at once.
void start_session_end_report(TranslateState state, std::shared_ptr<HttpClient> http = make_http_client(),
                              std::chrono::milliseconds limit = kExitReportLimit);
// Waits for the reports started so far (each ends within its limit); the process calls it before it ends.
void await_session_end_reports();

// Reports a running session's end off the calling thread, then ends the process at once with exit code 0 (at once
// when there is nothing to report). The caller's thread returns and keeps serving its loop meanwhile.
void restart_after_session_end_report(TranslateState state);

// The window-event handler: on a close request or destruction while a session runs, cancels it without waiting,
// stops the player, raises the engine stop flag, emits "engine-state" "Idle" and starts the relay's report
// (start_session_end_report).
void on_window_event(App& app, WindowEvent event);

}  // namespace voxantra
