#pragma once
// start_stt and stop_stt. A session: the microphone, a thread of its own that moves the captured audio into the
// session's bounded channel, and a task on the shared run time that runs the client and reports its end.
#include <boost/asio/awaitable.hpp>

#include <memory>

#include "commands/command_call.h"
#include "speech/speech_service.h"

namespace voxantra {

// Tells the previous session to stop, opens the microphone and starts the session. "started" (before anything
// reaches the provider), or "Mic error: {}". The microphone is opened on the blocking pool: opening waits on the
// sound server, which must not hold up the shared run time.
boost::asio::awaitable<Reply> start_stt(CommandCall& call, std::shared_ptr<const SpeechOptions> options);

// Tells the current session to stop. Never fails.
Reply stop_stt(CommandCall& call);

}  // namespace voxantra
