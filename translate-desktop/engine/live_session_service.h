#pragma once
// serve_live_session: one live model session on behalf of the session run. It opens the session's image and text
// channels and publishes their senders in the state (commands feed the session through them), queues the image that
// waited for a session and then the greeting picture, runs the screen watcher beside the live model client, and,
// once the client has ended, withdraws everything it published and gives back the client's result unchanged.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "audio/audio_source.h"
#include "engine/engine_services.h"
#include "engine/event_bridge.h"
#include "provider/google/connection/live_session_inputs.h"
#include "session/live_session_config.h"
#include "shell/state.h"

namespace voxantra {

// The instruction that goes with the greeting picture.
inline constexpr std::string_view kGreetingInstruction =
    "Give a brief, warm greeting and introduce yourself as Antra. Vary it each time. Do NOT describe the image, do "
    "NOT comment on it, do NOT mention it is blank or empty. Just greet naturally in the target language.";

struct LiveSessionRequest {
  LiveSessionConfig config;
  std::string live_key;
  AudioSource* source = nullptr;  // borrowed for the whole call
  std::shared_ptr<EventCallbackContext> callback;
  StopFlag stop_flag;  // the Session's live stop flag
};

boost::asio::awaitable<SessionResult> serve_live_session(LiveSessionRequest request, const TranslateState& state,
                                                         const EngineServices& services);

}  // namespace voxantra
