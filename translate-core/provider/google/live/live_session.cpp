#include "provider/google/live/live_session.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

#include "base/log.h"
#include "net/ws/async_queue.h"
#include "provider/google/connection/send_audio_chunk.h"
#include "provider/google/live/live_loop_state.h"
#include "provider/google/live/server_message_handling.h"
#include "provider/google/live/source_waits.h"
#include "provider/google/live/timed_write.h"
#include "provider/google/protocol/client_messages.h"
#include "provider/google/protocol/server_message.h"
#include "text/text_utils.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
using asio::experimental::make_parallel_group;
using asio::experimental::wait_for_one;

constexpr auto kLog = logging::target::kGoogleClient;
constexpr std::string_view kImageMime = "image/jpeg";
constexpr std::string_view kAudioWriteFailed = "Audio write failed or timed out";

using ServerQueue = AsyncQueue<WireFrame>;

bool ends_stream(const WireFrame& f) {
  return f.kind == WireFrame::Kind::End || f.kind == WireFrame::Kind::Error || f.kind == WireFrame::Kind::Close;
}

// The connection's one reader: moves every item of the receiving half into the queue, in order, and stops after the
// item that ends the stream. A pending receive cannot be abandoned, so the reader may outlive the loop until the
// connection's close ends that receive; once the loop has closed the queue, the reader never touches the
// connection again.
asio::awaitable<void> read_server(LiveConnection& connection, std::shared_ptr<ServerQueue> items) {
  while (!items->closed()) {
    WireFrame frame = co_await connection.receive();
    const bool last = ends_stream(frame);
    if (!items->push(std::move(frame)) || last) co_return;
  }
}

// At most `max_chars` characters of `text`, for a log line.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) (void)text::next_char(text, pos);
  return text.substr(0, pos);
}

// Whether this connection resumes an earlier conversation.
bool resumes(const LiveSessionValues& values) { return values.resumption_handle && !values.resumption_handle->empty(); }

// The setup text as it may be logged: a resumption handle is a credential for the conversation, so the text is
// written with a placeholder in its place (searching the sent text would miss a handle that JSON quoting changed).
std::string setup_log_text(const LiveSessionValues& values) {
  std::optional<std::string> placeholder;
  if (resumes(values)) placeholder = "[redacted]";
  return build_setup_message(values.system_prompt, values.voice_name, placeholder);
}

enum class Step { Continue, EndOfPass, NextPass };

class SessionLoop {
 public:
  SessionLoop(LiveConnection& connection, LiveSessionInputs& inputs, LoopTimer& timer, const LiveLoopLimits& limits,
              std::shared_ptr<ServerQueue> server, const asio::any_io_executor& executor)
      : connection_(connection),
        inputs_(inputs),
        values_(inputs.values),
        emit_(*inputs.callback),
        timer_(timer),
        limits_(limits),
        server_(std::move(server)),
        waits_(executor) {}

  asio::awaitable<SessionResult> run() {
    if (auto setup = co_await setup_phase(); !setup) co_return make_err(std::move(setup).error());
    if (auto opened = co_await opening(); !opened) co_return make_err(std::move(opened).error());
    co_return co_await streaming();
  }

 private:
  Clock::time_point now() const { return timer_.clock().now(); }
  bool stopped() const { return stop_requested(inputs_.stop_flag); }

  asio::awaitable<Status<CoreError>> write(std::string text, std::optional<LiveConnection::Duration> limit) {
    co_return co_await write_frame(connection_, timer_, std::move(text), limit);
  }

  // Setup phase ------------------------------------------------------------------------------------------------

  asio::awaitable<Status<CoreError>> setup_phase() {
    auto setup = build_setup_message(values_.system_prompt, values_.voice_name, values_.resumption_handle);
    VOX_LOG_DEBUG(kLog, "[Voxantra] Setup: {}", logging::cut_utf8(setup_log_text(values_), limits_.setup_log_bytes));
    if (auto w = co_await write(std::move(setup), std::nullopt); !w) co_return w;

    const auto deadline = now() + limits_.setup_deadline;
    while (!stopped()) {
      if (now() >= deadline) co_return make_err(CoreError::network("[Voxantra] Timeout waiting for setupComplete"));
      auto frame = co_await next_setup_item(std::min(now() + limits_.setup_frame_wait, deadline));
      if (!frame) continue;
      switch (frame->kind) {
        case WireFrame::Kind::End: co_return make_err(CoreError::network("Closed during setup"));
        case WireFrame::Kind::Error:
          VOX_LOG_DEBUG(kLog, "[Voxantra] WS error during setup: {}", frame->payload);
          co_return make_err(CoreError::network(std::move(frame->payload)));
        case WireFrame::Kind::Close: {
          const auto text = close_frame_text(frame->close);
          VOX_LOG_DEBUG(kLog, "[Voxantra] Closed during setup: {}", text);
          co_return make_err(CoreError::network("Closed during setup: " + text));
        }
        default: break;
      }
      auto text = received_frame_text(std::move(*frame));
      if (!text) continue;
      VOX_LOG_DEBUG(kLog, "[Voxantra] setup phase msg: {}", logging::cut_utf8(*text, limits_.setup_frame_log_bytes));
      auto msg = ServerMessage::from_json(*text);
      if (!msg) {
        VOX_LOG_DEBUG(kLog, "[Voxantra] setup phase raw: {}", logging::cut_utf8(*text, limits_.raw_frame_log_bytes));
        continue;
      }
      if (msg->setup_complete) break;
      if (msg->error) {
        auto error_text = setup_error_text(*msg->error);
        emit_(EngineEvent::error(error_text));
        co_return make_err(server_failure(*msg->error, std::move(error_text)));
      }
    }
    co_return ok_unit();
  }

  // The next server item, or none when `until` came first.
  asio::awaitable<std::optional<WireFrame>> next_setup_item(Clock::time_point until) {
    auto ex = co_await asio::this_coro::executor;
    auto [order, frame_ex, frame, timer_ex] =
        co_await make_parallel_group(asio::co_spawn(ex, server_->pop(), asio::deferred),
                                     asio::co_spawn(ex, timer_.wait_until(until), asio::deferred))
            .async_wait(wait_for_one(), asio::use_awaitable);
    (void)order;
    (void)frame_ex;
    (void)timer_ex;
    co_return std::move(frame);
  }

  // Opening -----------------------------------------------------------------------------------------------------

  asio::awaitable<Status<CoreError>> opening() {
    if (values_.seed_text) {
      VOX_LOG_DEBUG(kLog, "[Voxantra] Seeding agent text: {}", *values_.seed_text);
      co_return co_await write(build_text_input(*values_.seed_text), std::nullopt);
    }
    // A resumed conversation already had its greeting: the tutor must not introduce itself again mid-lesson.
    if (values_.is_translate_mode || resumes(values_)) co_return ok_unit();
    if (auto w = co_await write(build_text_input(kGreetingText), std::nullopt); !w) co_return w;
    co_return co_await write(build_audio_stream_end(), std::nullopt);
  }

  // Streaming ---------------------------------------------------------------------------------------------------

  asio::awaitable<SessionResult> streaming() {
    LiveLoopState state(limits_, inputs_.gate_reset, inputs_.hold_release, now(), inputs_.source->sample_rate());
    state_ = &state;
    next_tick_ = now() + limits_.tick;
    pace_audio_wakes();
    VOX_LOG_DEBUG(kLog, "[Voxantra] Audio mode: is_translate_mode={}, voice={}", values_.is_translate_mode,
                  values_.voice_name);

    for (;;) {
      if (stopped()) break;
      auto served = co_await serve_one();
      if (ended_) break;
      if (served == Step::EndOfPass) {
        co_await end_of_pass();
        if (ended_) break;
      }
    }
    co_await waits_.stop();
    if (error_) co_return make_err(std::move(*error_));
    co_return std::move(state.resumption_handle);
  }

  void end_with_success() { ended_ = true; }
  void end_with(CoreError e) {
    ended_ = true;
    error_ = std::move(e);
  }

  // A write that failed while the server was closing the connection failed because of that close: the connection
  // ends as the server's close ends it. Any other failed or timed-out write leaves a broken connection (a stalled
  // peer must not hang the session), which is an error.
  void end_after_failed_write(CoreError error) {
    if (!connection_.peer_ended()) {
      end_with(std::move(error));
      return;
    }
    VOX_LOG_DEBUG(kLog, "[Voxantra] Server closed the connection while we were writing: {}", error.payload());
    // What the server sent before its close still counts, a new resumption handle above all.
    if (auto& carried = waits_.frame()) {
      auto frame = std::move(*carried);
      carried.reset();
      (void)on_server(std::move(frame));
    }
    while (!ended_) {
      auto frame = server_->try_pop();
      if (!frame) break;
      (void)on_server(std::move(*frame));
    }
    if (!ended_) end_with_success();
  }

  // Serves the first ready source in the fixed order, waiting for one when none is ready.
  asio::awaitable<Step> serve_one() {
    for (;;) {
      const auto t = now();
      if (t >= state_->last_server_message_at + limits_.silence_watchdog) {
        VOX_LOG_WARN(kLog, "No server message for 60s \xe2\x80\x94 closing session");
        end_with_success();
        co_return Step::Continue;
      }
      if (auto& carried = waits_.frame()) {
        auto frame = std::move(*carried);
        carried.reset();
        co_return on_server(std::move(frame));
      }
      if (auto& carried = waits_.audio()) {
        auto chunk = std::move(*carried);
        carried.reset();
        co_return co_await on_audio(std::move(chunk));
      }
      if (t >= next_tick_) {
        next_tick_ += limits_.tick;
        if (next_tick_ <= t) next_tick_ = t + limits_.tick;
        if (stopped()) {
          end_with_success();
          co_return Step::Continue;
        }
        co_return Step::EndOfPass;
      }
      if (auto& carried = waits_.image()) {
        auto image = std::move(*carried);
        carried.reset();
        co_return co_await on_image(std::move(image));
      }
      if (auto& carried = waits_.text()) {
        auto text = std::move(*carried);
        carried.reset();
        co_return co_await on_text(std::move(text));
      }
      co_await wait_for_sources();
    }
  }

  // A seeded session reads no audio at all.
  bool reads_audio() const { return !values_.seed_text && !audio_ended_; }
  bool has_images() const { return inputs_.images && *inputs_.images && !images_closed_; }
  bool has_texts() const { return inputs_.texts && *inputs_.texts && !texts_closed_; }

  // Waits until one source may have become ready. Each source's wait keeps running across passes (see
  // SourceWaits); only a source whose wait has finished gets a new one.
  asio::awaitable<void> wait_for_sources() {
    waits_.watch_server(server_);
    if (reads_audio()) waits_.watch_audio(*inputs_.source);
    if (has_images()) waits_.watch_images(**inputs_.images);
    if (has_texts()) waits_.watch_texts(**inputs_.texts);
    waits_.watch_deadline(timer_, std::min(state_->last_server_message_at + limits_.silence_watchdog, next_tick_));
    if (waits_.frame() || waits_.audio() || waits_.image() || waits_.text()) co_return;
    co_await waits_.next_wake();
  }

  // Sources ------------------------------------------------------------------------------------------------------

  Step on_server(WireFrame frame) {
    const ServerHandlingContext ctx{emit_, inputs_.stop_flag, values_.is_translate_mode, limits_};
    auto outcome = handle_server_item(std::move(frame), *state_, ctx, now());
    // Kept apart from the loop's own copy, which a server error drops: the next connection resumes with it
    // however this one ends.
    if (state_->resumption_handle && state_->resumption_handle != inputs_.received_handle) {
      inputs_.received_handle = state_->resumption_handle;
    }
    switch (outcome.kind) {
      case ServerItemOutcome::Kind::EndSuccess: end_with_success(); return Step::Continue;
      case ServerItemOutcome::Kind::EndError: end_with(std::move(*outcome.error)); return Step::Continue;
      case ServerItemOutcome::Kind::EndOfPass: return Step::EndOfPass;
      case ServerItemOutcome::Kind::NextPass: break;
    }
    return Step::NextPass;
  }

  asio::awaitable<Step> on_audio(std::optional<PcmChunk> chunk) {
    if (!chunk) {
      audio_ended_ = true;
      end_with_success();
      co_return Step::Continue;
    }
    if (chunk->empty()) {
      if (state_->chunk_count % 200 == 0) {
        VOX_LOG_DEBUG(kLog, "[Voxantra] Audio source returned empty chunk#{} (mic may be starving)",
                      state_->chunk_count);
      }
      if (stopped()) end_with_success();
      co_return Step::NextPass;
    }
    auto gated = state_->gate.gate(std::move(*chunk), now());
    if (gated.speech_started) state_->timing.question_wait_until.reset();
    pace_audio_wakes();
    for (auto& piece : gated.sends) {
      count_audio_chunk(piece.size(), state_->chunk_count, state_->first_chunk_logged, state_->input_rate);
      unsent_audio_.insert(unsent_audio_.end(), piece.begin(), piece.end());
    }
    // A chunk the source holds already is gated in the next pass and goes out in the same message: the device
    // delivers several chunks at a time, and each message costs a frame, a TLS record and a system call.
    if (reads_audio()) waits_.watch_audio(*inputs_.source);
    const auto& next = waits_.audio();
    const bool more_now = next && *next && !(*next)->empty();
    if (!more_now || unsent_audio_.size() >= audio_piece_bytes(state_->input_rate)) {
      if (!co_await send_unsent_audio()) co_return Step::Continue;
    }
    co_return gated.end_of_pass ? Step::EndOfPass : Step::NextPass;
  }

  // Whether the gate may soon let the learner's sound through: then every piece of the microphone matters at once.
  // Otherwise the source gathers a little before it wakes the loop.
  void pace_audio_wakes() {
    if (!reads_audio()) return;
    const auto& vad = state_->gate.vad();
    const bool listening = !state_->gate.hold().mic_muted && (vad.in_speech || vad.onset_count > 0);
    if (listening == listening_) return;
    listening_ = listening;
    inputs_.source->set_wake_amount(listening ? std::chrono::milliseconds(0) : limits_.idle_audio_wake);
  }

  // Sends the gated audio not yet written. False when the sending was cut short, which ends the loop.
  asio::awaitable<bool> send_unsent_audio() {
    if (unsent_audio_.empty()) co_return true;
    const bool cut_short =
        co_await send_audio_pieces(unsent_audio_, connection_, inputs_.stop_flag, state_->input_rate, audio_limits_);
    unsent_audio_.clear();
    if (!cut_short) co_return true;
    // Cut short by the stop flag is an ordinary end; by a failed or timed-out write the connection is broken, unless
    // the server was closing it.
    if (stopped()) end_with_success();
    else end_after_failed_write(CoreError::network(std::string(kAudioWriteFailed)));
    co_return false;
  }

  asio::awaitable<Step> on_text(std::optional<std::string> received) {
    if (!received) {
      texts_closed_ = true;
      co_return Step::EndOfPass;
    }
    if (stopped()) {
      end_with_success();
      co_return Step::Continue;
    }
    const std::string trimmed(text::trim(*received));
    if (trimmed.empty()) co_return Step::NextPass;
    if (!co_await send_unsent_audio()) co_return Step::Continue;
    VOX_LOG_DEBUG(kLog, "[TEXT] Sending user text to model (len={}): {}", trimmed.size(),
                  first_chars(trimmed, limits_.typed_text_log_chars));
    if (auto w = co_await write(build_text_input(trimmed), limits_.typed_text_write); !w) {
      end_after_failed_write(std::move(w).error());
      co_return Step::Continue;
    }
    state_->timing.last_user_input_at = now();
    emit_(EngineEvent::input_text(trimmed));
    co_return Step::EndOfPass;
  }

  asio::awaitable<Step> on_image(std::optional<SharedImage> received) {
    if (!received) {
      images_closed_ = true;
      co_return Step::EndOfPass;
    }
    if (stopped()) {
      end_with_success();
      co_return Step::Continue;
    }
    if (!co_await send_unsent_audio()) co_return Step::Continue;
    const SharedImage& image = *received;
    std::vector<std::pair<std::string, LiveConnection::Duration>> writes;
    if (image.clear_previous) {
      writes.emplace_back(build_text_input(kClearImagesText), limits_.short_write);
      writes.emplace_back(build_audio_stream_end(), limits_.short_write);
    }
    const bool with_prompt = image.prompt && !text::is_blank(*image.prompt);
    writes.emplace_back(with_prompt ? build_image_text_input(image.base64_jpeg, kImageMime, *image.prompt)
                                    : build_image_input(image.base64_jpeg, kImageMime),
                        limits_.image_write);
    writes.emplace_back(build_audio_stream_end(), limits_.short_write);
    VOX_LOG_DEBUG(kLog, "[IMAGE] Sending image frame (b64 len={}, prompt={}, clear={})", image.base64_jpeg.size(),
                  image.prompt ? std::string_view(*image.prompt) : std::string_view("none"), image.clear_previous);
    for (auto& [text, limit] : writes) {
      if (auto w = co_await write(std::move(text), limit); !w) {
        end_after_failed_write(std::move(w).error());
        co_return Step::Continue;
      }
    }
    co_return Step::EndOfPass;
  }

  // End-of-pass steps -------------------------------------------------------------------------------------------

  asio::awaitable<void> end_of_pass() {
    state_->gate.release_hold_if_due(now());
    if (stopped()) {
      end_with_success();
      co_return;
    }
    const auto t = now();
    auto& timing = state_->timing;
    const auto idle = idle_times(timing, t);
    if (snapshot_due(timing, limits_, t)) {
      timing.last_snapshot_at = t;
      VOX_LOG_DEBUG(kLog,
                    "[SNAP] t=+{}ms model_active={} asked={} mic={} vad={} out_idle={}ms usr_idle={}ms nudge_ago={}ms "
                    "audio_rx={} rx_bytes={} last_evt={}",
                    whole_ms(t - timing.started_at), timing.model_active, timing.asked, state_->gate.hold().mic_muted,
                    state_->gate.vad().in_speech, whole_ms(idle.out_idle), whole_ms(idle.usr_idle),
                    whole_ms(idle.nudge_ago), state_->audio_rx, state_->rx_bytes, state_->last_evt);
    }
    if (!nudge_due(timing, idle, limits_, values_.nudges, state_->gate.vad().in_speech, t)) co_return;
    VOX_LOG_DEBUG(kLog, "[NUDGE] t=+{}ms sending nudge out_idle={}ms usr_idle={}ms asked={}",
                  whole_ms(t - timing.started_at), whole_ms(idle.out_idle), whole_ms(idle.usr_idle), timing.asked);
    if (!co_await send_unsent_audio()) co_return;
    auto w = co_await write(build_text_input(kNudgeText), limits_.short_write);
    timing.last_nudge_at = now();
    if (!w) end_after_failed_write(std::move(w).error());
  }

  LiveConnection& connection_;
  LiveSessionInputs& inputs_;
  const LiveSessionValues& values_;
  const EventCallback& emit_;
  LoopTimer& timer_;
  const LiveLoopLimits& limits_;
  std::shared_ptr<ServerQueue> server_;
  SourceWaits waits_;
  LiveLoopState* state_ = nullptr;
  Clock::time_point next_tick_{};
  bool ended_ = false;
  std::optional<CoreError> error_;
  bool audio_ended_ = false;
  PcmChunk unsent_audio_;          // gated audio held back for the next chunk, which the source holds already
  std::optional<bool> listening_;  // what the source was last told (pace_audio_wakes); none before the first time
  const ConnectionLimits audio_limits_{};
  bool images_closed_ = false;
  bool texts_closed_ = false;
};

}  // namespace

asio::awaitable<SessionResult> run_live_session(LiveConnection& connection, LiveSessionInputs& inputs) {
  auto timer = make_steady_loop_timer(inputs.clock);
  const LiveLoopLimits limits;
  co_return co_await run_live_session(connection, inputs, *timer, limits);
}

asio::awaitable<SessionResult> run_live_session(LiveConnection& connection, LiveSessionInputs& inputs, LoopTimer& timer,
                                                const LiveLoopLimits& limits) {
  auto ex = co_await asio::this_coro::executor;
  auto server = ServerQueue::create(ex);
  // Pings and pongs arrive beside the reads; they are signs of life like any frame.
  connection.set_control_listener([server](WireFrame::Kind kind) {
    (void)server->push(kind == WireFrame::Kind::Ping ? WireFrame::ping() : WireFrame::pong());
  });
  asio::co_spawn(ex, read_server(connection, server), asio::detached);

  // However the loop ends (also when the run is dropped), the reader is told to stop.
  struct StopReader {
    LiveConnection& connection;
    ServerQueue& server;
    ~StopReader() {
      connection.set_control_listener({});
      server.close();
    }
  } stop_reader{connection, *server};

  SessionLoop loop(connection, inputs, timer, limits, server, ex);
  co_return co_await loop.run();
}

}  // namespace voxantra
