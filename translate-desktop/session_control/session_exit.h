#pragma once
// A session that ends with the process (its window closed, the page asked for a restart) is reported to the relay
// the way a stop reports it, once, within a short limit, before the process goes.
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

// The window-event handler: on a close request or destruction while a session runs, cancels it without waiting,
// stops the player, raises the engine stop flag and emits "engine-state" "Idle".
void on_window_event(App& app, WindowEvent event);

}  // namespace voxantra
