#pragma once
// The engine thread of one session. engine_thread_main is the thread's body: it builds the thread's own
// single-threaded run time, runs run_translation_engine on it to the end and shuts it down. Nothing thrown inside
// leaves the thread. run_translation_engine opens the session's input, publishes its stop flag and hands the session
// to run_provider_session.
#include <boost/asio/awaitable.hpp>

#include "engine/engine_inputs.h"

namespace voxantra {

void engine_thread_main(EngineInputs inputs) noexcept;

boost::asio::awaitable<void> run_translation_engine(EngineInputs& inputs);

}  // namespace voxantra
