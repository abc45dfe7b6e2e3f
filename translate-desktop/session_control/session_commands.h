#pragma once
// The bodies of the session commands: start, stop, typed text and the readings of the session timer and flags.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"
#include "commands/command_table.h"
#include "engine/engine_inputs.h"

namespace voxantra {

struct App;
class CommandCall;
struct TranslateState;

struct SessionCommandLimits {
  // How long a start waits for the previous session's engine thread to wind down before it answers
  // "Already running".
  std::chrono::milliseconds previous_engine_wait{std::chrono::seconds(35)};
  std::chrono::milliseconds previous_engine_poll{std::chrono::milliseconds(20)};
};

// Starts the engine thread of a session; the reason when the system refuses a thread.
using EngineLauncher = std::function<Result<std::thread, std::string>(EngineInputs)>;
// A thread running engine_thread_main.
EngineLauncher default_engine_launcher();

// The start arguments of a `start_translation` call, defaults filled in.
EngineArgs start_arguments(const CommandCall& call);

// Admits a new session (or answers "Already running"), announces Connecting, gives the heartbeat cells a fresh
// baseline and starts the engine thread; answers null before any of the session's own work has begun.
boost::asio::awaitable<Reply> start_translation(App& app, EngineArgs args, const EngineLauncher& launch,
                                                std::shared_ptr<const EngineServices> services,
                                                SessionCommandLimits limits = {});

// Hands trimmed text to the running live session: "sent", "empty", "no_session", or the error "Text channel closed".
Reply send_text(TranslateState& state, std::string_view text);

// Ends the running session: Stopping, the input's stop flag, the wait for the engine thread (off the run time's
// threads), the player stopped, the resume record dropped, Idle. Always answers null.
boost::asio::awaitable<Reply> stop_translation(App& app);

Reply get_session_time(TranslateState& state);
Reply get_elapsed_seconds(TranslateState& state);
Reply was_user_stopped(TranslateState& state);

}  // namespace voxantra
