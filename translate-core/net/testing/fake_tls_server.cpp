/*
 * Runs the accept loop and the TLS set-up on a single I/O thread. The constructor binds the port
 * and prepares the certificate, start queues the accept loop and launches the thread, and each
 * connection then gets its own coroutine running serve. Since these coroutines share one thread, a
 * serve that blocks holds up all the others.
 */
#include "net/testing/fake_tls_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/thread.h"
#include "net/testing/test_certificates.h"

namespace voxantra::testing {

namespace asio = boost::asio;
using asio::as_tuple;
using asio::use_awaitable;

FakeTlsServer::FakeTlsServer(std::optional<FakeTlsOptions> tls)
    : acceptor_(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  if (tls) {
    TestCertificates served = make_test_certificates(tls->certificate_hosts);
    tls_.emplace(asio::ssl::context::tls_server);
    tls_->use_certificate_chain(asio::buffer(served.server_cert_pem));
    tls_->use_private_key(asio::buffer(served.server_key_pem), asio::ssl::context::pem);
    // The second call makes a fresh CA that did not sign the served certificate, so a client
    // trusting ca_pem_ must reject the server.
    ca_pem_ = tls->foreign_certificate ? make_test_certificates(tls->certificate_hosts).ca_pem : served.ca_pem;
  }
  port_ = acceptor_.local_endpoint().port();
}

FakeTlsServer::~FakeTlsServer() { stop(); }

std::string FakeTlsServer::host_port() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeTlsServer::start(const std::string& thread_name) {
  // Queued before the thread starts, because io.run() returns at once when it has no work.
  asio::co_spawn(io, accept_loop(), asio::detached);
  auto thread = spawn_named(thread_name, [this] { io.run(); });
  if (thread) thread_ = std::move(thread).value();
}

void FakeTlsServer::stop() {
  io.stop();
  // Stop runs from the derived destructor and again from the base one; by then the thread is no
  // longer joinable and the second call does nothing.
  if (thread_.joinable()) thread_.join();
}

asio::awaitable<void> FakeTlsServer::accept_loop() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(as_tuple(use_awaitable));
    if (ec) co_return;
    asio::co_spawn(io, serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<std::optional<FakeTlsServer::TlsStream>> FakeTlsServer::handshake(tcp::socket socket) {
  TlsStream stream(std::move(socket), *tls_);
  auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, as_tuple(use_awaitable));
  if (ec) co_return std::nullopt;
  co_return std::optional<TlsStream>(std::move(stream));
}

std::string FakeTlsServer::requested_server_name(TlsStream& stream) {
  const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
  return name ? name : "";
}

asio::awaitable<void> FakeTlsServer::sleep(std::chrono::milliseconds d) {
  if (d.count() <= 0) co_return;
  asio::steady_timer timer(io, d);
  (void)co_await timer.async_wait(as_tuple(use_awaitable));
}

}  // namespace voxantra::testing
