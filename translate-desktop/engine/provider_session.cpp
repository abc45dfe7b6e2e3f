#include "engine/provider_session.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/log.h"
#include "base/secret.h"
#include "engine/audio_level_loop.h"
#include "engine/child_task.h"
#include "engine/event_bridge.h"
#include "engine/live_session_service.h"
#include "session/live_session_config.h"
#include "session/tutor_prompt.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
constexpr auto kLog = logging::target::kApp;

// A key held for the run: overwritten with zeros whenever it is replaced or released.
class WipedText {
 public:
  WipedText() = default;
  explicit WipedText(std::string text) : text_(std::move(text)) {}
  ~WipedText() { wipe(); }
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  void replace(std::string text) {
    wipe();
    text_ = std::move(text);
  }
  const std::string& text() const { return text_; }

 private:
  void wipe() { wipe_secret(text_); }
  std::string text_;
};

void store_relay_session(const TranslateState& state, const std::string& session_id, const std::string& api_key,
                         const std::string& base, Clock& clock) {
  state.relay_session.set(RelaySession{session_id, api_key, base, clock.now()});
}

// A relay connect that failed ends the run at once: the message is the whole error, the engine state Error, and
// neither a disconnect nor an "Idle" of its own (the watchdog returns the state to Idle).
void fail_on_relay(const EngineInputs& in, const std::string& message) {
  VOX_LOG_TRACE(kLog, "[CONNECT] {}", message);
  (void)in.events->emit(page_events::kEngineError.name, json::Value(message));
  in.state.engine_state.set(EngineState::failed(message));
  in.state.session->finish();
}

bool cancelled_before_start(const EngineInputs& in, const StopFlag& input_stop) {
  const Session& s = *in.state.session;
  return input_stop->load() || s.live_stop_flag()->load() || s.cancel_flag()->load() || s.current_id() != in.session_id;
}

}  // namespace

asio::awaitable<void> run_provider_session(EngineInputs in, AudioSourcePtr source, StopFlag input_stop) {
  const TranslateState& state = in.state;
  Session& session = *state.session;
  const EngineServices& services = *in.services;
  const EngineArgs& args = in.args;

  // A stop that came while the input was opening is honoured before anything is announced or asked of the relay.
  if (cancelled_before_start(in, input_stop)) {
    session.set_idle_if_current(in.session_id);
    co_return;
  }

  {
    std::lock_guard transition(session.transition_mutex());  // the watchdog sees both or neither
    session.mark_streaming();
    state.engine_state.set(EngineState::streaming());
  }
  (void)in.events->emit(page_events::kEngineState.name, json::Value("Streaming"));

  std::shared_ptr<SessionPlayer> player;
  if (auto held = state.audio_player.get()) player = session_player(*held);
  auto callback = std::make_shared<EventCallbackContext>();
  callback->events = in.events;
  callback->player = player;
  InputLevelCell output_level = player ? player->output_level_cell() : make_input_level();

  auto ex = co_await asio::this_coro::executor;
  AudioLevelInputs level_inputs{in.events, input_stop, state.input_level, output_level, state.playback_idle,
                                callback->audio_total_ms, player, services.limits.level_period,
                                // The level task is stopped before the routine returns, while the source lives.
                                [input = source.get()] { return input->take_notice(); }};
  ChildTask levels(ex, audio_level_loop(std::move(level_inputs)));

  const std::string base = relay_base(args.server_url);
  RelayClient relay = services.relay();

  // The record is read under its lock and the lock released before any network wait.
  std::optional<ResumeRecord> resumed = state.resume_record.get();
  WipedText live_key;
  std::string relay_session_id;
  std::optional<std::string> handle;
  if (resumed) {
    live_key.replace(resumed->live_key);
    relay_session_id = resumed->session_id;
    handle = resumed->resumption_handle;
  } else {
    auto grant = co_await relay.connect(args.server_url, args.api_key, args.platform);
    if (!grant) {
      fail_on_relay(in, grant.error());
      co_await levels.stop();
      co_return;
    }
    live_key.replace(std::move(grant->live_key));
    relay_session_id = std::move(grant->session_id);
  }
  store_relay_session(state, relay_session_id, args.api_key, base, *services.clock);

  const std::string prompt = build_tutor_prompt(args.target_lang);
  const auto started_at = services.clock->now();
  auto serve = [&](std::optional<std::string> resumption) {
    LiveSessionRequest request{
        build_session_config(args, prompt, state.speech_interrupted, state.playback_idle, std::move(resumption)),
        live_key.text(), source.get(), callback, session.live_stop_flag()};
    return serve_live_session(std::move(request), state, services);
  };
  SessionResult result = co_await serve(std::move(handle));

  if (resumed && !result) {
    state.resume_record.set(std::nullopt);
    resumed.reset();
    auto grant = co_await relay.connect(args.server_url, args.api_key, args.platform);
    if (!grant) {
      fail_on_relay(in, grant.error());  // the resumed session's own error is not reported
      co_await levels.stop();
      co_return;
    }
    live_key.replace(std::move(grant->live_key));
    relay_session_id = std::move(grant->session_id);
    store_relay_session(state, relay_session_id, args.api_key, base, *services.clock);
    state.disconnect_reported->store(false);
    result = co_await serve(std::nullopt);
  }

  const auto seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::max(services.clock->now() - started_at, Clock::duration{0}))
          .count());
  VOX_LOG_TRACE(kLog, "[CONNECT] Provider session ended after {}s, result={}", seconds,
                result ? std::string("Ok") : result.error().diagnostic());
  {
    auto record = state.resume_record.lock();
    if (result && result.value() && !result.value()->empty()) {
      *record = ResumeRecord{live_key.text(), relay_session_id, *result.value()};
    } else {
      record->reset();
    }
  }
  if (!result) {
    const std::string message = "Provider session error: " + result.error().display();
    VOX_LOG_ERROR(kLog, "[CONNECT] {}", message);
    (void)in.events->emit(page_events::kEngineError.name, json::Value(message));
  } else if (auto lost = source->lost_reason()) {
    // The microphone did not come back: the lesson ends, and the learner is told why.
    (void)in.events->emit(page_events::kEngineError.name, json::Value(*lost));
  }
  co_await relay.disconnect(state.disconnect_reported, base, args.api_key, relay_session_id, seconds);  // once
  state.relay_session.set(std::nullopt);
  // Nothing of this session reaches the page after its "Idle".
  co_await levels.stop();
  if (player) player->stop();
  (void)in.events->emit(page_events::kEngineState.name, json::Value("Idle"));
  {
    std::lock_guard transition(session.transition_mutex());
    state.engine_state.set(EngineState::idle());
    session.set_idle();
  }
  VOX_LOG_INFO(kLog, "[ENGINE] Done session {}", in.session_id);
}

}  // namespace voxantra
