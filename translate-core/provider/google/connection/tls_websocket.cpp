// The one translation unit of the client that includes Beast.
#include "provider/google/connection/tls_websocket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

namespace voxantra {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::as_tuple;
using asio::use_awaitable;

using WsStream = websocket::stream<asio::ssl::stream<tcp::socket>>;

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

// Everything one connection owns, shared with every pending operation so that a handler finishing after the
// connection object is gone still finds it.
struct State {
  State(asio::any_io_executor ex, asio::ssl::context ctx) : tls(std::move(ctx)), ws(ex, tls) {}

  void shutdown_socket() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws).close(ignored);
  }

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
};

// A timer that runs `on_expiry` unless the step it guards finishes first.
class Deadline {
 public:
  Deadline(asio::any_io_executor ex, std::chrono::milliseconds limit, std::shared_ptr<State> state)
      : timer_(ex), expired_(std::make_shared<bool>(false)) {
    timer_.expires_after(limit);
    timer_.async_wait([state = std::move(state), expired = expired_](boost::system::error_code ec) {
      if (ec) return;
      *expired = true;
      state->broken = true;
      state->shutdown_socket();
    });
  }
  ~Deadline() { timer_.cancel(); }
  bool expired() const { return *expired_; }

 private:
  asio::steady_timer timer_;
  std::shared_ptr<bool> expired_;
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
    auto s = state_;
    if (s->broken || s->close_started) co_return WriteResult::failed("connection is broken");
    auto ex = co_await asio::this_coro::executor;
    std::optional<Deadline> deadline;
    if (limit) deadline.emplace(ex, *limit, s);
    s->ws.text(true);
    auto [ec, n] = co_await s->ws.async_write(asio::buffer(text), as_tuple(use_awaitable));
    if (deadline && deadline->expired()) co_return WriteResult::timed_out();
    if (ec) {
      s->broken = true;
      co_return WriteResult::failed(ec.message());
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
    if (ec) co_return WireFrame::error(ec.message());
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
    auto ex = co_await asio::this_coro::executor;
    {
      Deadline deadline(ex, limit, s);
      (void)co_await s->ws.async_close(websocket::close_code::normal, as_tuple(use_awaitable));
    }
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

std::string fail_text(const boost::system::error_code& ec, const Deadline& deadline) {
  if (deadline.expired()) return "Connection timed out";
  return ec.message();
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
  if (!endpoints) co_return make_err(std::move(endpoints).error());

  auto state = std::make_shared<State>(ex, std::move(tls));
  Deadline deadline(ex, std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - std::chrono::steady_clock::now()),
                    state);

  auto [connect_ec, endpoint] =
      co_await asio::async_connect(beast::get_lowest_layer(state->ws), *endpoints, as_tuple(use_awaitable));
  if (connect_ec || deadline.expired()) co_return make_err(fail_text(connect_ec, deadline));

  auto& tls_stream = state->ws.next_layer();
  // SNI carries names only; an address is checked against the certificate's IP entries.
  if (!is_ip_address(request.host) && !SSL_set_tlsext_host_name(tls_stream.native_handle(), request.host.c_str())) {
    co_return make_err(std::string("cannot set the TLS server name"));
  }
  tls_stream.set_verify_callback(asio::ssl::host_name_verification(request.host));
  auto [tls_ec] = co_await tls_stream.async_handshake(asio::ssl::stream_base::client, as_tuple(use_awaitable));
  if (tls_ec || deadline.expired()) co_return make_err(fail_text(tls_ec, deadline));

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
  auto [ws_ec] = co_await state->ws.async_handshake(response, request.host_header, request.target,
                                                    as_tuple(use_awaitable));
  if (deadline.expired()) co_return make_err(std::string("Connection timed out"));
  if (ws_ec == websocket::error::upgrade_declined) {
    co_return make_err("HTTP error: " + std::to_string(response.result_int()) + " " + std::string(response.reason()));
  }
  if (ws_ec) co_return make_err(ws_ec.message());

  OpenedWebSocket opened;
  opened.answer.status = std::to_string(response.result_int()) + " " + std::string(response.reason());
  for (const auto& field : response) {
    opened.answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  opened.connection = std::make_unique<TlsWebSocket>(state);
  co_return opened;
}

}  // namespace voxantra
