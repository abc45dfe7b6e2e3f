// The test server's one translation unit with Beast.
#include "provider/google/testing/fake_live_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/thread.h"
#include "net/testing/scripted_connections.h"
#include "net/testing/test_certificates.h"
#include "provider/google/connection/live_client.h"

namespace voxantra::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::as_tuple;
using asio::use_awaitable;

// ---- steps ----

ServerStep ServerStep::send(std::string text) { return {Kind::Send, std::move(text)}; }
ServerStep ServerStep::send_binary(std::string bytes) { return {Kind::SendBinary, std::move(bytes)}; }
ServerStep ServerStep::ping() { return {Kind::Ping}; }
ServerStep ServerStep::close(std::uint16_t code, std::string reason) {
  ServerStep s{Kind::Close, std::move(reason)};
  s.close_code = code;
  return s;
}
ServerStep ServerStep::drop() { return {Kind::Drop}; }
ServerStep ServerStep::pause(std::chrono::milliseconds d) {
  ServerStep s{Kind::Pause};
  s.duration = d;
  return s;
}
ServerStep ServerStep::wait_until(std::function<bool(const RecordedConnection&)> until,
                                  std::chrono::milliseconds limit) {
  ServerStep s{Kind::WaitUntil};
  s.until = std::move(until);
  s.duration = limit;
  return s;
}
// The count covers all frames since the setup, not those since the previous step: after a wait for
// 2, another wait for 2 passes at once, and waiting for two more needs 4. The lambda holds its own
// copy of n because the step is played long after this call returns.
ServerStep ServerStep::wait_for_frames(std::size_t n) {
  return wait_until([n](const RecordedConnection& c) { return c.frames.size() >= n; });
}

namespace {
// Wraps JSON that is already complete, with no escaping: {"interrupted":true} becomes
// {"serverContent":{"interrupted":true}}. Callers quote any free text before it gets here.
std::string content(std::string_view inner) { return "{\"serverContent\":" + std::string(inner) + "}"; }
}  // namespace

ServerStep ServerStep::output_transcription(std::string_view text) {
  return send(content("{\"outputTranscription\":{\"text\":" + json::quote(text) + "}}"));
}
ServerStep ServerStep::input_transcription(std::string_view text) {
  return send(content("{\"inputTranscription\":{\"text\":" + json::quote(text) + "}}"));
}
ServerStep ServerStep::model_text(std::string_view text) {
  return send(content("{\"modelTurn\":{\"parts\":[{\"text\":" + json::quote(text) + "}]}}"));
}
// The base64 alphabet holds no character that JSON must escape, so the encoded audio goes between
// plain quotes without json::quote.
ServerStep ServerStep::model_audio(std::span<const std::uint8_t> pcm) {
  return send(content(R"({"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")" +
                      base64::encode(pcm) + "\"}}]}}"));
}
ServerStep ServerStep::interrupted() { return send(content(R"({"interrupted":true})")); }
ServerStep ServerStep::turn_complete() { return send(content(R"({"turnComplete":true})")); }
ServerStep ServerStep::generation_complete() { return send(content(R"({"generationComplete":true})")); }
ServerStep ServerStep::resumption_update(std::string_view handle, bool resumable) {
  return send("{\"sessionResumptionUpdate\":{\"newHandle\":" + json::quote(handle) +
              ",\"resumable\":" + (resumable ? "true" : "false") + "}}");
}
// The value is inserted as raw JSON, so a string must bring its own quotes: the argument "10s"
// with its quotes gives {"goAway":{"timeLeft":"10s"}}. This lets a test send a value of another
// JSON type too.
ServerStep ServerStep::go_away(std::string_view time_left_json) {
  return send("{\"goAway\":{\"timeLeft\":" + std::string(time_left_json) + "}}");
}
ServerStep ServerStep::error(std::int64_t code, std::string_view message, std::string_view status) {
  return send("{\"error\":{\"code\":" + std::to_string(code) + ",\"message\":" + json::quote(message) +
              ",\"status\":" + json::quote(status) + "}}");
}

// ---- server ----

using TlsStream = asio::ssl::stream<tcp::socket>;
using WsStream = websocket::stream<TlsStream>;

// Holds the server's state and its coroutines. One thread runs io, so the coroutines of different
// connections interleave at each co_await but never run at the same moment; what they share among
// themselves needs no lock. Results cross to the test's thread through book.
struct FakeLiveServer::Impl {
  explicit Impl(FakeServerOptions opts)
      : options(std::move(opts)),
        certificates(make_test_certificates(options.certificate_hosts)),
        tls(asio::ssl::context::tls_server),
        acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    tls.use_certificate_chain(asio::buffer(certificates.server_cert_pem));
    tls.use_private_key(asio::buffer(certificates.server_key_pem), asio::ssl::context::pem);
    // Endpoint port 0 let the system choose, so the real number is known only after the bind. It
    // is stored before the server thread starts, and port() can then read it without touching the
    // acceptor.
    port = acceptor.local_endpoint().port();
  }

  // Everything below runs on the server thread; the book is what the test's thread reads.
  template <class F>
  void update(std::size_t index, F&& change) {
    book.update(index, std::forward<F>(change));
  }
  RecordedConnection snapshot(std::size_t index) { return book.snapshot(index); }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(as_tuple(use_awaitable));
      if (ec) co_return;
      // The script is taken at the moment of the accept, and index names this connection's record
      // in every later update.
      auto [script, index] = book.accept();
      // Each connection gets its own detached coroutine, so the loop can accept the next client
      // while earlier scripts are still playing.
      asio::co_spawn(io, serve(std::move(socket), std::move(script), index), asio::detached);
    }
  }

  // Suspends the calling coroutine alone; the server thread goes on serving the other connections.
  // A blocking sleep here would stall them all.
  asio::awaitable<void> sleep(std::chrono::milliseconds d) {
    asio::steady_timer t(io, d);
    (void)co_await t.async_wait(as_tuple(use_awaitable));
  }

  // Takes one connection through TLS, the HTTP upgrade, the setup frame and then the script's
  // steps, recording each stage as soon as it is known. A client that fails halfway therefore
  // still leaves the earlier parts in its record.
  asio::awaitable<void> serve(tcp::socket socket, ConnectionScript script, std::size_t index) {
    if (script.upgrade == ConnectionScript::Upgrade::Silent) {
      // Moving the socket into the server keeps it open after this coroutine ends; its destruction
      // would close the connection. The record's ended flag stays false on this path.
      held_sockets.push_back(std::move(socket));  // kept open, never read, until the server stops
      co_return;
    }
    // Each exit below goes through finish, so a test waiting for ended also wakes after a failed
    // handshake or a refusal.
    auto finish = [&] { update(index, [](RecordedConnection& c) { c.ended = true; }); };
    TlsStream stream(std::move(socket), tls);
    auto [tls_ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_tuple(use_awaitable));
    if (tls_ec) co_return finish();
    // OpenSSL returns null when the client sent no server name, and a std::string must not be
    // built from null.
    const char* sni = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    update(index, [&](RecordedConnection& c) { c.server_name = sni ? sni : ""; });

    // The request is read here rather than by the WebSocket layer, so that it can be recorded and
    // refused before any upgrade is answered.
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto [read_ec, n] = co_await http::async_read(stream, buffer, request, as_tuple(use_awaitable));
    if (read_ec) co_return finish();
    update(index, [&](RecordedConnection& c) {
      c.target = std::string(request.target());
      for (const auto& f : request)
        c.request_headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    });

    // The value unknown means "accept". The checks run in order and a later one overwrites an
    // earlier one: a script set to Forbidden still answers 404 for a wrong path, and 401 for a
    // wrong key.
    http::status refusal = http::status::unknown;
    if (script.upgrade == ConnectionScript::Upgrade::Unauthorized) refusal = http::status::unauthorized;
    if (script.upgrade == ConnectionScript::Upgrade::Forbidden) refusal = http::status::forbidden;
    // The parsed target is a view into this string, so the string must live as long as target is
    // used.
    const std::string target_text(request.target());
    auto target = boost::urls::parse_origin_form(target_text);
    if (!target || target->path() != kLivePath) {
      refusal = http::status::not_found;
    } else if (options.expected_key) {
      auto key = target->params().find("key");
      // The parameters are compared after percent-decoding, so key=a%2Bb matches an expected key
      // of a+b. A missing key is refused like a wrong one.
      if (key == target->params().end() || (*key).value != *options.expected_key) refusal = http::status::unauthorized;
    }
    if (refusal != http::status::unknown) {
      http::response<http::string_body> answer{refusal, 11};
      answer.set(http::field::content_type, "text/plain");
      answer.body() = "refused";
      // Sets Content-Length from the body, so the client knows where the answer ends.
      answer.prepare_payload();
      (void)co_await http::async_write(stream, answer, as_tuple(use_awaitable));
      beast::get_lowest_layer(stream).close();
      co_return finish();
    }

    // Shared, because the reader coroutine and the stalled list each keep the stream alive
    // independently of this frame.
    auto ws = std::make_shared<WsStream>(std::move(stream));
    // The decorator edits the upgrade response, so it must be set before async_accept sends that
    // response.
    ws->set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::set_cookie, "session=fake-cookie-secret"); }));
    // Passes in the request already taken off the stream; the overload without it would wait for a
    // second one.
    auto [accept_ec] = co_await ws->async_accept(request, as_tuple(use_awaitable));
    if (accept_ec) co_return finish();

    beast::flat_buffer frame;
    auto [setup_ec, setup_n] = co_await ws->async_read(frame, as_tuple(use_awaitable));
    if (setup_ec) co_return finish();
    std::string setup = beast::buffers_to_string(frame.data());
    frame.consume(frame.size());
    bool matched = !script.expected_setup || *script.expected_setup == setup;
    // Recorded before the mismatch is acted on, so a test can compare the setup that was refused.
    update(index, [&](RecordedConnection& c) {
      c.setup = setup;
      c.setup_matched = matched;
    });
    if (!matched) {
      (void)co_await ws->async_close(
          websocket::close_reason(static_cast<websocket::close_code>(1008), "unexpected setup"),
          as_tuple(use_awaitable));
      co_return finish();
    }
    ws->text(true);
    if (script.answer_setup) {
      // The temporary string lives until the whole co_await expression is done, so the buffer
      // stays valid while the write is suspended.
      auto [ec, w] =
          co_await ws->async_write(asio::buffer(std::string(R"({"setupComplete":{}})")), as_tuple(use_awaitable));
      if (ec) co_return finish();
    }

    auto reader_done = std::make_shared<bool>(false);
    // Without a reader no frames are recorded, so a wait_for_frames(1) step in such a script runs
    // to its time limit. The record is marked ended once the steps are done, although the socket
    // stays open.
    if (!script.read_client) {
      co_await play(*ws, script.steps, index);
      stalled.push_back(ws);  // kept open, never read again, until the server stops
      co_return finish();
    }
    // The reader starts before the steps, since WaitUntil steps depend on what it records
    // meanwhile. A WebSocket stream allows one read and one write to be pending together. The
    // plain bool is enough as a signal because both coroutines run on the one server thread.
    asio::co_spawn(io, read_client(ws, index, reader_done), asio::detached);
    co_await play(*ws, script.steps, index);
    // Stay until the client has gone.
    while (!*reader_done) co_await sleep(std::chrono::milliseconds(2));
    // Set after the reader has stopped, so on this path ended also means that no more frames will
    // be added.
    finish();
  }

  // Plays the steps in order; a failed write or ping, a Close or a Drop skips the rest. The
  // references stay valid because serve awaits this coroutine and owns both the stream and the
  // script.
  asio::awaitable<void> play(WsStream& ws, const std::vector<ServerStep>& steps, std::size_t index) {
    for (const auto& step : steps) {
      switch (step.kind) {
        case ServerStep::Kind::Send:
        case ServerStep::Kind::SendBinary: {
          // The frame type is a setting of the stream that persists, so it is set again for each
          // frame; otherwise a text step after a binary one would go out as binary.
          ws.text(step.kind == ServerStep::Kind::Send);
          auto [ec, n] = co_await ws.async_write(asio::buffer(step.payload), as_tuple(use_awaitable));
          if (ec) co_return;
          break;
        }
        case ServerStep::Kind::Ping: {
          auto [ec] = co_await ws.async_ping({}, as_tuple(use_awaitable));
          if (ec) co_return;
          break;
        }
        case ServerStep::Kind::Close:
          (void)co_await ws.async_close(
              websocket::close_reason(static_cast<websocket::close_code>(step.close_code), step.payload),
              as_tuple(use_awaitable));
          co_return;
        case ServerStep::Kind::Drop: {
          boost::system::error_code ignored;
          // Closes TCP beneath TLS and WebSocket, so the client sees neither protocol's goodbye.
          // It also makes the reader's pending read fail, which lets serve finish.
          beast::get_lowest_layer(ws).close(ignored);
          co_return;
        }
        case ServerStep::Kind::Pause: co_await sleep(step.duration); break;
        case ServerStep::Kind::WaitUntil: {
          // Checks a fresh snapshot every 2 ms. Reaching the limit is no error: the script simply
          // goes on with its next step. The condition runs on the server thread, so a slow one
          // delays every connection.
          auto until = std::chrono::steady_clock::now() + step.duration;
          while (!step.until(snapshot(index)) && std::chrono::steady_clock::now() < until) {
            co_await sleep(std::chrono::milliseconds(2));
          }
          break;
        }
      }
    }
  }

  asio::awaitable<void> read_client(std::shared_ptr<WsStream> ws, std::size_t index, std::shared_ptr<bool> done) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws->async_read(buffer, as_tuple(use_awaitable));
      if (ec) {
        // Only a proper closing handshake yields a code; after an abrupt disconnect
        // client_close_code stays empty.
        if (ec == websocket::error::closed) {
          auto code = static_cast<std::uint16_t>(ws->reason().code);
          update(index, [code](RecordedConnection& c) { c.client_close_code = code; });
        }
        break;
      }
      std::string text = beast::buffers_to_string(buffer.data());
      // async_read appends to the buffer, so without this the next frame would be recorded with
      // the previous one in front.
      buffer.consume(buffer.size());
      update(index, [&](RecordedConnection& c) { record_frame(c, std::move(text)); });
    }
    *done = true;
  }

  // Keeps each frame as received, even one that is not JSON, and then sorts the contents of
  // realtimeInput into the typed fields. One frame may fill several of them.
  static void record_frame(RecordedConnection& c, std::string text) {
    auto parsed = json::parse(text);
    c.frames.push_back(std::move(text));
    if (!parsed) return;
    const json::Value* input = parsed->find("realtimeInput");
    if (!input) return;
    if (const auto* audio = input->find("audio")) {
      const auto* data = audio->find("data");
      // Missing or non-string data counts as an empty piece of 0 bytes, while data that fails to
      // decode adds no piece at all. The MIME type is recorded in either case, so audio_pieces and
      // audio_mime_types can differ in length.
      auto bytes = data && data->is_string()
                       ? base64::decode(data->as_string())
                       : Result<std::vector<std::uint8_t>, base64::DecodeError>(std::vector<std::uint8_t>{});
      if (bytes) {
        c.audio_pieces.push_back(bytes->size());
        // Messages of 640 and 320 bytes give audio_pieces {640, 320} and 960 bytes in audio, so
        // the sizes recover the message boundaries.
        c.audio.insert(c.audio.end(), bytes->begin(), bytes->end());
      }
      if (const auto* mime = audio->find("mimeType"); mime && mime->is_string()) {
        c.audio_mime_types.push_back(mime->as_string());
      }
    }
    // Looked up before the video because its place depends on it: text beside an image is stored
    // with that image, and text alone goes to texts.
    const json::Value* text_member = input->find("text");
    if (const auto* video = input->find("video")) {
      RecordedImage image;
      if (const auto* d = video->find("data"); d && d->is_string()) image.data = d->as_string();
      if (const auto* m = video->find("mimeType"); m && m->is_string()) image.mime_type = m->as_string();
      if (text_member && text_member->is_string()) image.text = text_member->as_string();
      c.images.push_back(std::move(image));
    } else if (text_member && text_member->is_string()) {
      c.texts.push_back(text_member->as_string());
    }
    // The member's presence is what counts; its value is not looked at.
    if (input->find("audioStreamEnd")) ++c.audio_stream_ends;
  }

  // Declared first, destroyed last: the I/O objects below close before it, and the coroutine frames it still
  // holds then touch nothing of the server when they are destroyed.
  asio::io_context io;
  // Must stay ahead of certificates, which is built from options.certificate_hosts; members are
  // initialized in the order of declaration.
  FakeServerOptions options;
  TestCertificates certificates;
  asio::ssl::context tls;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::vector<tcp::socket> held_sockets;
  std::vector<std::shared_ptr<WsStream>> stalled;
  std::thread thread;

  ScriptedConnections<ConnectionScript, RecordedConnection> book;
};

FakeLiveServer::FakeLiveServer(FakeServerOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {
  // Spawned before the thread starts, because run() returns at once when the context has no work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  // The raw pointer is enough, since the destructor joins the thread before impl_ is released. If
  // the thread could not be started, impl_->thread stays empty.
  auto thread = spawn_named("fake-live", [impl = impl_.get()] { impl->io.run(); });
  if (thread) impl_->thread = std::move(thread).value();
}

FakeLiveServer::~FakeLiveServer() {
  // Makes run() return without finishing pending operations, so unfinished scripts and held
  // connections do not delay the end of a test. The join must come before the members are
  // destroyed, as a coroutine could still be using them.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t FakeLiveServer::port() const { return impl_->port; }
std::string FakeLiveServer::host_port() const { return "127.0.0.1:" + std::to_string(impl_->port); }
// The reference is valid only as long as the server lives.
const std::string& FakeLiveServer::ca_pem() const { return impl_->certificates.ca_pem; }

// Add the script before the client connects: a connection accepted earlier has already taken its
// script.
void FakeLiveServer::add_connection(ConnectionScript script) { impl_->book.add(std::move(script)); }

std::vector<RecordedConnection> FakeLiveServer::connections() const { return impl_->book.all(); }

bool FakeLiveServer::wait_for(const std::function<bool(const std::vector<RecordedConnection>&)>& done,
                              std::chrono::milliseconds limit) const {
  return impl_->book.wait_for(done, limit);
}

}  // namespace voxantra::testing
