#pragma once
// run_provider_session: the main line of one session on its engine thread. It marks the session Streaming, starts
// the level reporter, obtains a relay session (or resumes the one the previous session left), runs the live session,
// retries once with a fresh relay session when a resumed one fails, and ends the session: the error to the page,
// one disconnect to the relay, the player silenced, and the engine state back to Idle.
#include <boost/asio/awaitable.hpp>

#include "audio/audio_source.h"
#include "engine/engine_inputs.h"

namespace voxantra {

// Takes the engine thread's inputs whole (the input choice in their arguments is not read), the opened input and its
// stop flag. Never fails towards its caller: every failure is reported to the page here.
boost::asio::awaitable<void> run_provider_session(EngineInputs inputs, AudioSourcePtr source, StopFlag input_stop);

}  // namespace voxantra
