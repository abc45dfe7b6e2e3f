#pragma once
// run_provider_session: the main line of one session on its engine thread. It marks the session Streaming, starts
// the level reporter, obtains a relay session (or resumes the one the previous session left), runs the live session,
// retries once with a fresh relay session when a resumed one fails, and ends the session: the error to the page,
// one disconnect to the relay, the player silenced, and the engine state back to Idle.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>

#include "audio/audio_source.h"
#include "engine/engine_inputs.h"

namespace voxantra {

struct ProviderRun {
  TranslateState state;
  std::shared_ptr<EventEmitter> events;
  std::uint64_t session_id = 0;
  EngineArgs args;  // the input choice in it is not read
  AudioSourcePtr source;
  StopFlag input_stop;
  std::shared_ptr<const EngineServices> services;
};

// Never fails towards its caller: every failure is reported to the page here.
boost::asio::awaitable<void> run_provider_session(ProviderRun run);

}  // namespace voxantra
