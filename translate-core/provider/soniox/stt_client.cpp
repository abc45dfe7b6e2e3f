#include "provider/soniox/stt_client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/ws/async_queue.h"
#include "net/ws/tls_websocket.h"
#include "provider/soniox/stt_messages.h"
#include "text/text_utils.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
using Frames = AsyncQueue<WireFrame>;

bool raised(const StopFlag& flag) { return flag && flag->load(); }

bool ends_stream(const WireFrame& f) {
  return f.kind == WireFrame::Kind::End || f.kind == WireFrame::Kind::Error || f.kind == WireFrame::Kind::Close;
}

// The connection's one reader: a pending receive cannot be abandoned, so frames reach the loop through a queue.
asio::awaitable<void> read_frames(std::shared_ptr<LiveConnection> connection, std::shared_ptr<Frames> frames) {
  while (!frames->closed()) {
    WireFrame frame = co_await connection->receive();
    const bool last = ends_stream(frame);
    if (!frames->push(std::move(frame)) || last) co_return;
  }
}

// The next frame, or none when `until` passed first.
asio::awaitable<std::optional<WireFrame>> next_frame(Frames& frames, std::chrono::steady_clock::time_point until) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, until);
  auto [order, pop_ex, frame, timer_ec] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, frames.pop(), asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)pop_ex;
  (void)timer_ec;
  co_return std::move(frame);
}

struct SenderState {
  bool done = false;
  std::optional<std::chrono::steady_clock::time_point> audio_ended_at;  // the end-of-audio frame went out
};

}  // namespace

asio::awaitable<void> stt_audio_sender(std::shared_ptr<LiveConnection> connection,
                                       std::shared_ptr<SttAudioChannel> audio, StopFlag stop_flag, StopFlag over,
                                       std::chrono::milliseconds frame_write) {
  // Also when the run time drops this frame: the capture thread must not wait for room for ever.
  struct CloseOnExit {
    std::shared_ptr<SttAudioChannel> audio;
    ~CloseOnExit() { audio->close_receiving(); }
  } close_on_exit{audio};
  // The session raises `over` as soon as it sees the stop flag or ends otherwise, so a wait watches that one.
  for (;;) {
    auto chunk = co_await audio->receive(over);
    if (!chunk || raised(stop_flag) || raised(over)) break;
    if (chunk->empty()) continue;
    auto sent = co_await connection->send_binary(std::string(chunk->begin(), chunk->end()), frame_write);
    if (!sent.ok()) break;
  }
  audio->close_receiving();
  (void)co_await connection->send_text(std::string(), frame_write);
}

asio::awaitable<Status<std::string>> run_stt_stream(SpeechSettings settings, std::string language,
                                                    std::shared_ptr<SttAudioChannel> audio, StopFlag stop_flag,
                                                    TranscriptCallback on_transcript, SttLimits limits) {
  // The sender's end closes the channel; until it runs, a session that ends early closes it here.
  struct CloseOnExit {
    std::shared_ptr<SttAudioChannel> audio;
    bool armed = true;
    ~CloseOnExit() {
      if (armed) audio->close_receiving();
    }
  } close_on_exit{audio};
  if (settings.provider_key.empty()) co_return make_err(std::string(kNoSpeechKey));
  auto host = split_host_port(settings.stt_host, 443);
  if (!host) {
    audio->close_receiving();
    co_return make_err("invalid speech-to-text host: " + settings.stt_host);
  }
  TlsWebSocketRequest request;
  request.host = host->host;
  request.port = host->port;
  request.host_header = host->port == 443 ? host->host : host->host + ":" + std::to_string(host->port);
  request.target = std::string(kSttPath);
  request.ca_pem = settings.ca_pem;
  request.connect_limit = limits.connect;
  request.max_message_bytes = limits.max_message_bytes;
  auto opened = co_await open_tls_websocket(std::move(request));
  if (!opened) {
    audio->close_receiving();
    co_return make_err(std::move(opened).error());
  }
  std::shared_ptr<LiveConnection> connection = std::move(opened->connection);

  SttConfig config{settings.provider_key, language_hints(language)};
  auto configured = co_await connection->send_text(config.to_json(), limits.frame_write);
  if (!configured.ok()) {
    audio->close_receiving();
    co_return make_err(std::move(configured.error));
  }

  auto ex = co_await asio::this_coro::executor;
  auto frames = Frames::create(ex);
  asio::co_spawn(ex, read_frames(connection, frames), asio::detached);
  auto over = make_stop_flag();
  auto sender = std::make_shared<SenderState>();
  asio::co_spawn(
      ex,
      [](std::shared_ptr<LiveConnection> c, std::shared_ptr<SttAudioChannel> a, StopFlag stop, StopFlag o,
         std::chrono::milliseconds write, std::shared_ptr<SenderState> s) -> asio::awaitable<void> {
        co_await stt_audio_sender(c, a, stop, o, write);
        s->audio_ended_at = std::chrono::steady_clock::now();
        s->done = true;
      }(connection, audio, stop_flag, over, limits.frame_write, sender),
      asio::detached);

  // However the session ends, the sender and the reader are told.
  struct EndSession {
    StopFlag over;
    std::shared_ptr<Frames> frames;
    ~EndSession() {
      over->store(true);
      frames->close();
    }
  } end_session{over, frames};

  std::vector<std::string> store;
  std::optional<std::string> failure;
  for (;;) {
    if (raised(stop_flag)) break;
    auto now = std::chrono::steady_clock::now();
    if (sender->audio_ended_at && now >= *sender->audio_ended_at + limits.finish_wait) break;
    auto frame = co_await next_frame(*frames, now + limits.stop_poll);
    if (!frame) continue;
    if (raised(stop_flag)) break;  // the item is dropped unexamined
    if (ends_stream(*frame)) break;
    if (frame->kind != WireFrame::Kind::Text) continue;
    auto message = SttResponse::from_json(frame->payload);
    if (!message) continue;
    if (message->error_code) {
      failure = "Soniox STT error: " + *message->error_code + " - " + message->error_message.value_or("");
      break;
    }
    if (message->tokens) {
      for (const auto& token : *message->tokens) {
        if (token.is_final && token.text) store.push_back(*token.text);
      }
      std::string joined;
      for (const auto& piece : store) joined += piece;
      const std::string transcript(text::trim(joined));
      if (!transcript.empty() && on_transcript) on_transcript(transcript);
    }
    if (message->finished) break;
  }

  // The sender ends at once now (or within one write limit): wait for it, so that its end of audio went out and
  // the microphone's channel is closed before the session reports its end.
  over->store(true);
  asio::steady_timer pause(ex);
  while (!sender->done) {
    pause.expires_after(limits.stop_poll);
    (void)co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  // The reader's pending receive holds the connection: closing it ends that receive, so nothing stays open behind
  // a session that a stop ended while the provider was silent.
  co_await connection->close(limits.frame_write);
  if (failure) co_return make_err(std::move(*failure));
  co_return ok_unit();
}

}  // namespace voxantra
