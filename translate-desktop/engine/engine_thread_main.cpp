/*
 * Carries one session on its own thread, from building the run time to tearing it down. The thread
 * body spawns the engine coroutine, which opens an input, publishes the input's stop flag and
 * passes both to the provider session. When the coroutine ends, its completion handler logs any
 * exception and stops the context, so run() returns. A failure before the provider session starts
 * goes through fail_start and then finishes the session.
 */
#include "engine/engine_thread_main.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>

#include "base/log.h"
#include "engine/audio_input.h"
#include "engine/provider_session.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
constexpr auto kLog = logging::target::kApp;

// A session that cannot start: the page hears the error, then the state; the session slot is freed.
void fail_start(const EngineInputs& in, const std::string& message, const std::string& state_name) {
  (void)in.events->emit(page_events::kEngineError.name, json::Value(message));
  (void)in.events->emit(page_events::kEngineState.name, json::Value(state_name));
  // Both callers follow this with session->finish(), which releases the session.
  in.state.engine_state.set(EngineState::failed(message));
}

void log_escaped(const std::exception_ptr& e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    VOX_LOG_ERROR(kLog, "[ENGINE] Engine failed: {}", ex.what());
  } catch (...) {
    VOX_LOG_ERROR(kLog, "[ENGINE] Engine failed");
  }
}

}  // namespace

asio::awaitable<void> run_translation_engine(EngineInputs& in) {
  SessionGuard guard(in.state.session);
  // Clears the level that an earlier session may have left behind.
  in.state.input_level->store(0.0f);
  const EngineArgs& args = in.args;

  AudioSourcePtr source;
  if (reads_agent_text_only(args)) {
    source = in.services->inputs.silent();
  } else {
    VOX_LOG_TRACE(kLog, "[MIC-TRACE] run_translation_engine: creating audio source, input_mode={}, device_name={}",
                  args.input_mode, args.device_name.value_or("None"));
    auto opened = create_audio_source(in.state, in.services->inputs, args.input_mode, args.device_name, args.app_pid);
    if (!opened) {
      const AudioSourceFailure& f = opened.error();
      VOX_LOG_ERROR(kLog, "[ENGINE] Audio source error: {}", f.message);
      fail_start(in, f.message, f.state_name);
      // Removes a flag left by an earlier session, since this one has no input for it to stop.
      in.state.engine_stop_flag.set(std::nullopt);
      in.state.session->finish();
      co_return;
    }
    source = std::move(opened).value();
  }
  // Taken before the source is moved away below, and published before the provider session starts
  // so that a stop can reach the input from then on.
  StopFlag stop = source->stop_flag();
  in.state.engine_stop_flag.set(stop);

  // Only named values are handed on: GCC 12 destroys a temporary argument of an awaited coroutine twice.
  co_await run_provider_session(in, std::move(source), std::move(stop));
}

void engine_thread_main(EngineInputs in) noexcept {
  try {
    VOX_LOG_INFO(kLog, "[ENGINE] Starting engine for session {}", in.session_id);
    auto built = in.services->build_run_time();
    if (!built) {
      VOX_LOG_ERROR(kLog, "[ENGINE] Failed to build the asynchronous run time: {}", built.error());
      fail_start(in, "Runtime error: " + built.error(), "Error");
      in.state.session->finish();
      return;
    }
    std::unique_ptr<asio::io_context> io = std::move(built).value();
    // The coroutine holds `in` by reference. That works because `in` belongs to this function,
    // which blocks in run() and destroys the context before it returns.
    asio::co_spawn(*io, run_translation_engine(in), [run_time = io.get()](const std::exception_ptr& e) {
      log_escaped(e);
      run_time->stop();  // whatever the session left spawned is cancelled with the run time
    });
    io->run();
    // Destroys the coroutines still suspended in the context while `in` is alive.
    io.reset();
  } catch (...) {
    log_escaped(std::current_exception());
  }
}

}  // namespace voxantra
