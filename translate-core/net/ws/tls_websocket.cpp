// The one translation unit of the client that includes Beast.
#include "net/ws/tls_websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include "base/log.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::as_tuple;
using asio::use_awaitable;

using WsStream = websocket::stream<asio::ssl::stream<beast::tcp_stream>>;

constexpr auto kLog = logging::target::kGoogleClient;
constexpr std::string_view kTimedOut = "Connection timed out";

// The one place a failed step is logged, as "<step>: <cause>" (resolve, connect, TLS handshake, upgrade, read,
// write, close); answers the cause, which is what callers pass on.
std::string fail(std::string_view step, std::string cause) {
  VOX_LOG_DEBUG(kLog, "[WS] {}: {}", step, cause);
  return cause;
}

// A step that ran out of time reads as the connection timing out, whichever layer's timer ended it.
std::string cause_of(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout) return std::string(kTimedOut);
  return ec.message();
}

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

// Everything one connection owns, shared with every pending operation so that a handler finishing after the
// connection object is gone still finds it.
struct State {
  State(asio::any_io_executor ex, asio::ssl::context ctx) : tls(std::move(ctx)), ws(ex, tls), write_timer(ex) {}

  void shutdown_socket() { beast::get_lowest_layer(ws).close(); }

  asio::ssl::context tls;
  WsStream ws;
  beast::flat_buffer read_buffer;
  std::function<void(WireFrame::Kind)> control_listener;
  bool broken = false;        // a write failed or timed out: no further write may start
  bool stream_ended = false;  // a receive answered Close or Error: later ones answer End
  bool peer_ended = false;    // ... and that happened before our own close began
  // The server's close frame arrived before our own close began. Beast answers it inside the pending read, and
  // writes waiting meanwhile fail ("Operation canceled"): those failures are the server's close, not ours.
  bool peer_closing = false;
  bool close_started = false;
  // The limit of the write in progress (writes go one at a time). One timer for the connection's life: a session
  // writes about a hundred audio messages a second, and making a timer per write costs more than the write's own
  // bookkeeping.
  asio::steady_timer write_timer;
  std::uint64_t write_number = 0;  // which write the timer's pending wait guards
  bool write_expired = false;      // a write ran out of time (the connection is broken since)
};

// The time limit of one write. A pending read runs beside every write, so neither the TCP stream's expiry (which the
// read would inherit) nor the WebSocket timeouts (handshakes and idle only) can bound a single write: the
// connection's write timer breaks the connection when the write it guards has not finished in time.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds limit, std::shared_ptr<State> state)
      : state_(std::move(state)), number_(++state_->write_number) {
    state_->write_timer.expires_after(limit);
    state_->write_timer.async_wait([state = state_, number = number_](boost::system::error_code ec) {
      // A wait cancelled by the next write's arming, or that of a write already finished, guards nothing.
      if (ec || state->write_number != number) return;
      state->write_expired = true;
      state->broken = true;
      state->shutdown_socket();
    });
  }
  ~Deadline() {
    // A later write arms the timer afresh; this one's pending wait is told apart by its number.
    if (state_->write_number == number_) ++state_->write_number;
    (void)state_->write_timer.cancel();
  }
  bool expired() const { return state_->write_expired; }

 private:
  std::shared_ptr<State> state_;
  std::uint64_t number_;
};

class TlsWebSocket final : public LiveConnection {
 public:
  explicit TlsWebSocket(std::shared_ptr<State> state) : state_(std::move(state)) {
    state_->ws.control_callback([weak = std::weak_ptr<State>(state_)](websocket::frame_type kind, beast::string_view) {
      auto s = weak.lock();
      if (!s) return;
      if (kind == websocket::frame_type::close && !s->close_started) s->peer_closing = true;
      if (!s->control_listener) return;
      if (kind == websocket::frame_type::ping) s->control_listener(WireFrame::Kind::Ping);
      if (kind == websocket::frame_type::pong) s->control_listener(WireFrame::Kind::Pong);
    });
  }

  // Dropping the connection releases it at once, without a closing handshake.
  ~TlsWebSocket() override {
    state_->control_listener = nullptr;
    state_->shutdown_socket();
  }

  asio::awaitable<WriteResult> send_text(std::string text, std::optional<Duration> limit) override {
    co_return co_await send_frame(std::move(text), true, limit);
  }

  asio::awaitable<WriteResult> send_binary(std::string bytes, std::optional<Duration> limit) override {
    co_return co_await send_frame(std::move(bytes), false, limit);
  }

  asio::awaitable<WriteResult> send_frame(std::string text, bool as_text, std::optional<Duration> limit) {
    auto s = state_;
    if (s->broken || s->close_started) co_return WriteResult::failed("connection is broken");
    std::optional<Deadline> deadline;
    if (limit) deadline.emplace(*limit, s);
    s->ws.text(as_text);
    auto [ec, n] = co_await s->ws.async_write(asio::buffer(text), as_tuple(use_awaitable));
    if (deadline && deadline->expired()) {
      (void)fail("write", std::string(kTimedOut));
      co_return WriteResult::timed_out();
    }
    if (ec) {
      s->broken = true;
      co_return WriteResult::failed(fail("write", ec.message()));
    }
    co_return WriteResult::sent();
  }

  asio::awaitable<WireFrame> receive() override {
    auto s = state_;
    if (s->stream_ended) co_return WireFrame::end();
    s->read_buffer.clear();
    auto [ec, n] = co_await s->ws.async_read(s->read_buffer, as_tuple(use_awaitable));
    // Our own close is answered by the server too; only an end that came first is the server's.
    if (ec) s->stream_ended = true;
    if (ec && !s->close_started) s->peer_ended = true;
    if (ec == websocket::error::closed) {
      const auto& reason = s->ws.reason();
      if (reason.code == websocket::close_code::none) co_return WireFrame::closed(std::nullopt);
      co_return WireFrame::closed(
          CloseFrame{static_cast<std::uint16_t>(reason.code), std::string(reason.reason.data(), reason.reason.size())});
    }
    if (ec) co_return WireFrame::error(fail("read", ec.message()));
    auto data = s->read_buffer.data();
    std::string payload(static_cast<const char*>(data.data()), data.size());
    s->read_buffer.consume(n);
    co_return s->ws.got_text() ? WireFrame::text(std::move(payload)) : WireFrame::binary(std::move(payload));
  }

  asio::awaitable<void> close(Duration limit) override {
    auto s = state_;
    if (s->close_started) co_return;
    s->close_started = true;
    if (s->broken || !s->ws.is_open()) {
      s->shutdown_socket();
      co_return;
    }
    // The closing handshake's limit is the WebSocket stream's own; on expiry it ends the handshake and the socket.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = limit;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    s->ws.set_option(timeouts);
    auto [ec] = co_await s->ws.async_close(websocket::close_code::normal, as_tuple(use_awaitable));
    if (ec) (void)fail("close", cause_of(ec));
    s->shutdown_socket();
  }

  void set_control_listener(std::function<void(WireFrame::Kind)> listener) override {
    state_->control_listener = std::move(listener);
  }

  bool peer_ended() const override { return state_->peer_ended || state_->peer_closing; }

 private:
  std::shared_ptr<State> state_;
};

// The host's TCP endpoints: an address as it stands, a name through the lookup (within the limit).
asio::awaitable<Result<std::vector<tcp::endpoint>, std::string>> lookup_endpoints(
    NameLookup lookup, std::string host, std::uint16_t port, std::chrono::steady_clock::time_point give_up_at) {
  std::vector<tcp::endpoint> endpoints;
  if (!lookup && is_ip_address(host)) {
    endpoints.emplace_back(asio::ip::make_address(host), port);
    co_return endpoints;
  }
  if (!lookup) lookup = system_name_lookup;
  auto addresses = co_await lookup_until(std::move(lookup), std::move(host), give_up_at);
  if (!addresses) co_return make_err(std::move(addresses).error());
  for (const auto& text : *addresses) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(text, ec);
    if (!ec) endpoints.emplace_back(address, port);
  }
  if (endpoints.empty()) co_return make_err(std::string("no usable address for the host"));
  co_return endpoints;
}

}  // namespace

asio::awaitable<Result<OpenedWebSocket, std::string>> open_tls_websocket(TlsWebSocketRequest request) {
  auto ex = co_await asio::this_coro::executor;

  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  boost::system::error_code ec;
  if (request.ca_pem) {
    tls.add_certificate_authority(asio::buffer(*request.ca_pem), ec);
  } else {
    tls.set_default_verify_paths(ec);
  }
  if (ec) co_return make_err("trust store: " + ec.message());
  tls.set_verify_mode(asio::ssl::verify_peer);

  // One limit for everything from the name lookup to the upgrade's answer.
  const auto give_up_at = std::chrono::steady_clock::now() + request.connect_limit;
  auto endpoints = co_await lookup_endpoints(std::move(request.lookup), request.host, request.port, give_up_at);
  if (!endpoints) co_return make_err(fail("resolve", std::move(endpoints).error()));

  auto state = std::make_shared<State>(ex, std::move(tls));
  if (request.max_message_bytes) state->ws.read_message_max(request.max_message_bytes);

  // TCP and TLS run under the TCP stream's expiry, the upgrade under the WebSocket handshake limit: both end at
  // `give_up_at`, and either one closes the socket when it passes.
  auto& tcp_layer = beast::get_lowest_layer(state->ws);
  tcp_layer.expires_at(give_up_at);
  auto [connect_ec, endpoint] = co_await tcp_layer.async_connect(*endpoints, as_tuple(use_awaitable));
  if (connect_ec) co_return make_err(fail("connect", cause_of(connect_ec)));

  auto& tls_stream = state->ws.next_layer();
  // SNI carries names only; an address is checked against the certificate's IP entries.
  if (!is_ip_address(request.host) && !SSL_set_tlsext_host_name(tls_stream.native_handle(), request.host.c_str())) {
    co_return make_err(fail("TLS handshake", "cannot set the TLS server name"));
  }
  tls_stream.set_verify_callback(asio::ssl::host_name_verification(request.host));
  auto [tls_ec] = co_await tls_stream.async_handshake(asio::ssl::stream_base::client, as_tuple(use_awaitable));
  if (tls_ec) co_return make_err(fail("TLS handshake", cause_of(tls_ec)));

  tcp_layer.expires_never();
  const auto left = give_up_at - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) co_return make_err(fail("upgrade", std::string(kTimedOut)));
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  state->ws.set_option(timeouts);

  // Beast writes its own upgrade fields; put them back in our order with our casing. Beast appends User-Agent
  // after this decorator, which cannot be avoided.
  state->ws.set_option(websocket::stream_base::decorator([host = request.host_header](websocket::request_type& req) {
    std::string key(req[http::field::sec_websocket_key]);
    for (auto f : {http::field::host, http::field::upgrade, http::field::connection, http::field::sec_websocket_key,
                   http::field::sec_websocket_version}) {
      req.erase(f);
    }
    req.set(http::field::host, host);
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::sec_websocket_key, key);
    req.set(http::field::sec_websocket_version, "13");
  }));
  websocket::response_type response;
  auto [ws_ec] =
      co_await state->ws.async_handshake(response, request.host_header, request.target, as_tuple(use_awaitable));
  if (ws_ec == websocket::error::upgrade_declined) {
    co_return make_err(
        fail("upgrade", "HTTP error: " + std::to_string(response.result_int()) + " " + std::string(response.reason())));
  }
  if (ws_ec) co_return make_err(fail("upgrade", cause_of(ws_ec)));

  OpenedWebSocket opened;
  opened.answer.status = std::to_string(response.result_int()) + " " + std::string(response.reason());
  for (const auto& field : response) {
    opened.answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  opened.connection = std::make_unique<TlsWebSocket>(state);
  co_return opened;
}

}  // namespace voxantra
