// The test server's one translation unit with Beast.
#include "provider/soniox/testing/fake_stt_server.h"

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

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/json_writer.h"
#include "base/thread.h"
#include "net/testing/scripted_connections.h"
#include "net/testing/test_certificates.h"

namespace voxantra::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::as_tuple;
using asio::use_awaitable;
using WsStream = websocket::stream<asio::ssl::stream<tcp::socket>>;

// Joins the texts into one message: {"a", "b"} gives
// {"tokens":[{"text":"a","is_final":true},{"text":"b","is_final":true}]}, and an empty list gives
// {"tokens":[]}. The surrounding quotes come from json::quote, so the literals around it have
// none.
SttStep SttStep::final_tokens(const std::vector<std::string>& texts) {
  std::string out = R"({"tokens":[)";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ",";
    out += R"({"text":)" + json::quote(texts[i]) + R"(,"is_final":true})";
  }
  return send(out + "]}");
}

// Holds the listening socket, the TLS identity and the recordings. One thread runs io: accept_loop
// starts a serve coroutine per connection, and serve starts read_audio beside itself, so scripted
// messages can go out while audio comes in. Both coroutines report into book under the
// connection's index, where the test's thread looks for results.
struct FakeSttServer::Impl {
  Impl()
      : certificates(make_test_certificates({"127.0.0.1", "localhost"})),
        tls(asio::ssl::context::tls_server),
        acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    tls.use_certificate_chain(asio::buffer(certificates.server_cert_pem));
    tls.use_private_key(asio::buffer(certificates.server_key_pem), asio::ssl::context::pem);
  }

  template <class F>
  void update(std::size_t index, F&& change) {
    book.update(index, std::forward<F>(change));
  }
  SttRecording snapshot(std::size_t index) { return book.snapshot(index); }

  // as_tuple turns a cancelled wait into a returned error instead of an exception, and the result
  // is dropped because callers check their own condition afterwards.
  asio::awaitable<void> sleep(std::chrono::milliseconds d) {
    asio::steady_timer t(io, d);
    (void)co_await t.async_wait(as_tuple(use_awaitable));
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(as_tuple(use_awaitable));
      if (ec) co_return;
      // The script is taken as soon as the TCP connection is accepted, so a client that then fails
      // the TLS handshake has still used one up. The index names the same recording for the
      // connection's whole life.
      auto [script, index] = book.accept();
      asio::co_spawn(io, serve(std::move(socket), std::move(script), index), asio::detached);
    }
  }

  // Runs one connection in a fixed order: TLS handshake, HTTP request, upgrade or refusal,
  // configuration frame, scripted steps, end of audio, last messages, close. Each way out calls
  // finish, so a test can wait for ended whichever stage failed.
  asio::awaitable<void> serve(tcp::socket socket, SttScript script, std::size_t index) {
    auto finish = [&] { update(index, [](SttRecording& c) { c.ended = true; }); };
    // Shared because read_audio runs as a coroutine of its own and may still be inside a read when
    // serve returns, for example after a drop step.
    auto ws = std::make_shared<WsStream>(std::move(socket), tls);
    auto [tls_ec] = co_await ws->next_layer().async_handshake(asio::ssl::stream_base::server, as_tuple(use_awaitable));
    if (tls_ec) co_return finish();
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // The upgrade request is read by hand rather than by the WebSocket layer, so its target can be
    // recorded and a refusal sent as a plain HTTP answer. The parsed request is then handed to
    // async_accept.
    auto [read_ec, n] = co_await http::async_read(ws->next_layer(), buffer, request, as_tuple(use_awaitable));
    if (read_ec) co_return finish();
    update(index, [&](SttRecording& c) { c.target = std::string(request.target()); });
    if (script.refuse_upgrade) {
      http::response<http::string_body> answer{http::status::forbidden, 11};
      answer.body() = "refused";
      answer.prepare_payload();
      (void)co_await http::async_write(ws->next_layer(), answer, as_tuple(use_awaitable));
      beast::get_lowest_layer(*ws).close();
      co_return finish();
    }
    auto [accept_ec] = co_await ws->async_accept(request, as_tuple(use_awaitable));
    if (accept_ec) co_return finish();

    beast::flat_buffer frame;
    // The first frame is taken as the configuration whatever its content or opcode. It must be
    // read before read_audio starts, or it would be recorded as audio.
    auto [config_ec, config_n] = co_await ws->async_read(frame, as_tuple(use_awaitable));
    if (config_ec) co_return finish();
    update(index, [&](SttRecording& c) { c.config = beast::buffers_to_string(frame.data()); });
    frame.consume(frame.size());

    // Plain bools are enough: both coroutines run on the one thread that runs io, so they never
    // touch the flags at the same moment.
    auto audio_ended = std::make_shared<bool>(false);
    auto reader_done = std::make_shared<bool>(false);
    asio::co_spawn(io, read_audio(ws, index, audio_ended, reader_done), asio::detached);
    // Neither the steps nor the last messages are played for a silent script. The connection stays
    // open until the client goes and the reader stops.
    if (script.silent) {
      while (!*reader_done) co_await sleep(std::chrono::milliseconds(5));
      co_return finish();
    }
    if (!co_await play(*ws, script.steps, index)) co_return finish();
    while (!*audio_ended && !*reader_done) co_await sleep(std::chrono::milliseconds(2));
    // If the reader stopped without an empty frame, the client left early and there is nobody to
    // send the last messages to.
    if (*audio_ended) {
      std::vector<SttStep> last;
      for (auto& m : script.last_messages) last.push_back(SttStep::send(m));
      // With finish false the last messages are still sent and the connection still closes
      // normally; just the finished message is left out.
      if (script.finish) last.push_back(SttStep::send(R"({"finished":true})"));
      if (co_await play(*ws, last, index)) {
        (void)co_await ws->async_close(websocket::close_code::normal, as_tuple(use_awaitable));
      }
    }
    while (!*reader_done) co_await sleep(std::chrono::milliseconds(2));
    finish();
  }

  // False when the connection went (a write failed, or a drop step).
  asio::awaitable<bool> play(WsStream& ws, const std::vector<SttStep>& steps, std::size_t index) {
    for (const auto& step : steps) {
      switch (step.kind) {
        case SttStep::Kind::Send:
        case SttStep::Kind::SendBinary: {
          // The opcode setting stays on the stream from one write to the next, so it is set before
          // each message.
          ws.text(step.kind == SttStep::Kind::Send);
          auto [ec, n] = co_await ws.async_write(asio::buffer(step.payload), as_tuple(use_awaitable));
          if (ec) co_return false;
          break;
        }
        case SttStep::Kind::Ping: {
          auto [ec] = co_await ws.async_ping({}, as_tuple(use_awaitable));
          if (ec) co_return false;
          break;
        }
        case SttStep::Kind::Pause: co_await sleep(step.duration); break;
        case SttStep::Kind::Drop: {
          // Closes the TCP socket under TLS and WebSocket with no closing handshake, so the client
          // sees a broken connection rather than a normal close.
          boost::system::error_code ignored;
          beast::get_lowest_layer(ws).close(ignored);
          co_return false;
        }
        case SttStep::Kind::WaitForAudioBytes: {
          // Polls the recording until enough binary payload has arrived. After ten seconds the
          // script simply goes on with its next step, so a client that sends too little cannot
          // hang the test here.
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (snapshot(index).audio.size() < step.bytes && std::chrono::steady_clock::now() < until) {
            co_await sleep(std::chrono::milliseconds(2));
          }
          break;
        }
      }
    }
    co_return true;
  }

  // Reads until the connection fails or closes, which is the sole way out of the loop. An empty
  // frame sets the end flag but does not stop the reading, so frames sent after it are recorded
  // too.
  asio::awaitable<void> read_audio(std::shared_ptr<WsStream> ws, std::size_t index, std::shared_ptr<bool> audio_ended,
                                   std::shared_ptr<bool> done) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws->async_read(buffer, as_tuple(use_awaitable));
      if (ec) break;
      const bool text = ws->got_text();
      std::string payload = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (payload.empty()) *audio_ended = true;
      update(index, [&](SttRecording& c) {
        // Text and empty frames are listed here as well, while audio collects binary payloads
        // alone. The sum of the lengths can therefore exceed the audio's size.
        c.frames.push_back({text, payload.size()});
        if (!text) c.audio.insert(c.audio.end(), payload.begin(), payload.end());
        if (payload.empty()) c.audio_ended = true;
      });
    }
    *done = true;
  }

  asio::io_context io;  // first: destroyed last
  TestCertificates certificates;
  asio::ssl::context tls;
  tcp::acceptor acceptor;
  // Must be joined before this object goes, since the thread's function uses io; the server's
  // destructor does that.
  std::thread thread;
  ScriptedConnections<SttScript, SttRecording> book;
};

FakeSttServer::FakeSttServer() : impl_(std::make_shared<Impl>()) {
  // Queued before the thread starts, so io.run() finds work waiting and does not return at once.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  auto thread = spawn_named("fake-stt", [impl = impl_.get()] { impl->io.run(); });
  if (thread) impl_->thread = std::move(thread).value();
}

FakeSttServer::~FakeSttServer() {
  // Stopping makes run() return even with connections open, and the join then waits for a running
  // handler to end. Coroutines still suspended are destroyed together with io.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// The acceptor was bound to port 0, which lets the system pick a free port, so the real number has
// to be asked for.
std::uint16_t FakeSttServer::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string FakeSttServer::host_port() const { return "127.0.0.1:" + std::to_string(port()); }
const std::string& FakeSttServer::ca_pem() const { return impl_->certificates.ca_pem; }

void FakeSttServer::add_connection(SttScript script) { impl_->book.add(std::move(script)); }

std::vector<SttRecording> FakeSttServer::connections() const { return impl_->book.all(); }

bool FakeSttServer::wait_for(const std::function<bool(const std::vector<SttRecording>&)>& done,
                             std::chrono::milliseconds limit) const {
  return impl_->book.wait_for(done, limit);
}

}  // namespace voxantra::testing
