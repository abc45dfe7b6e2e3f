#pragma once
// What every fake server of the tests shares: a listener on 127.0.0.1 (port chosen by the system), its own thread
// running the I/O, and, for a server that speaks TLS, a certificate from a CA made at test time and the server side
// of the handshake. A fake derives from it and answers each accepted connection in `serve`, a coroutine on the
// server thread. The derived constructor calls `start` last and the derived destructor calls `stop` first, so no
// coroutine runs while the derived members are built or destroyed. Used by the fakes' own source files only.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace voxantra::testing {

struct FakeTlsOptions {
  std::vector<std::string> certificate_hosts{"127.0.0.1", "localhost"};
  // The server presents a certificate from a CA other than the one `ca_pem` gives clients.
  bool foreign_certificate = false;
};

class FakeTlsServer {
 public:
  using tcp = boost::asio::ip::tcp;
  using TlsStream = boost::asio::ssl::stream<tcp::socket>;

  // Without `tls`, a plain TCP server: no certificate, and `handshake` is not to be used.
  explicit FakeTlsServer(std::optional<FakeTlsOptions> tls);
  virtual ~FakeTlsServer();
  FakeTlsServer(const FakeTlsServer&) = delete;
  FakeTlsServer& operator=(const FakeTlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string host_port() const;  // "127.0.0.1:{port}"
  // The CA clients are to trust; empty for a plain server.
  const std::string& ca_pem() const { return ca_pem_; }

 protected:
  // Starts accepting on a thread of that name.
  void start(const std::string& thread_name);
  // Stops the I/O and waits for the thread; the coroutines still suspended are destroyed with `io`.
  void stop();

  // One accepted connection, on the server thread.
  virtual boost::asio::awaitable<void> serve(tcp::socket socket) = 0;

  // The server side of the TLS handshake over `socket`; none when the handshake failed.
  boost::asio::awaitable<std::optional<TlsStream>> handshake(tcp::socket socket);
  // The server name the client asked for in the handshake (SNI); empty when none.
  static std::string requested_server_name(TlsStream& stream);
  // Waits `d` on the server thread; a wait of zero or less returns at once.
  boost::asio::awaitable<void> sleep(std::chrono::milliseconds d);

  // First: destroyed last, after the derived members and the sockets its handlers still hold.
  boost::asio::io_context io;

 private:
  boost::asio::awaitable<void> accept_loop();

  std::optional<boost::asio::ssl::context> tls_;
  std::string ca_pem_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace voxantra::testing
