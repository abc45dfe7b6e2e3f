#include "provider/google/testing/latency_proxy.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <thread>

#include "base/thread.h"
#include "net/ws/async_queue.h"

namespace voxantra::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::as_tuple;
using asio::use_awaitable;

namespace {

// Bytes read from one side, due at the other side at `due`; no bytes and `end` set: the reading side finished.
struct Piece {
  std::chrono::steady_clock::time_point due;
  std::string bytes;
  bool end = false;
};

struct Link {
  Link(tcp::socket a, tcp::socket b) : client(std::move(a)), server(std::move(b)) {}
  tcp::socket client;
  tcp::socket server;
  void close_both() {
    boost::system::error_code ignored;
    client.close(ignored);
    server.close(ignored);
  }
};

// Reads `from` and queues what it read with its due time; the end of `from` is queued as well.
asio::awaitable<void> read_side(std::shared_ptr<Link> link, tcp::socket& from, std::chrono::milliseconds delay,
                                std::shared_ptr<AsyncQueue<Piece>> out) {
  (void)link;  // held: the sockets live as long as a side still uses them
  std::array<char, 16 * 1024> buffer{};
  for (;;) {
    auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), as_tuple(use_awaitable));
    const auto due = std::chrono::steady_clock::now() + delay;
    if (ec) {
      (void)out->push(Piece{due, {}, true});
      co_return;
    }
    (void)out->push(Piece{due, std::string(buffer.data(), n), false});
  }
}

// Writes the queued pieces to `to`, each not before its due time, in order; passes the end on as a half close.
asio::awaitable<void> write_side(std::shared_ptr<Link> link, tcp::socket& to, std::shared_ptr<AsyncQueue<Piece>> in) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto piece = co_await in->pop();
    if (!piece) co_return;
    timer.expires_at(piece->due);
    (void)co_await timer.async_wait(as_tuple(use_awaitable));
    if (piece->end) {
      boost::system::error_code ignored;
      to.shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    auto [ec, n] = co_await asio::async_write(to, asio::buffer(piece->bytes), as_tuple(use_awaitable));
    if (ec) {
      link->close_both();
      co_return;
    }
  }
}

}  // namespace

struct LatencyProxy::Impl {
  Impl(std::uint16_t target, std::chrono::milliseconds d)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), target_port(target), delay(d) {}

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, client] = co_await acceptor.async_accept(as_tuple(use_awaitable));
      if (ec) co_return;
      asio::co_spawn(io, relay(std::move(client)), asio::detached);
    }
  }

  asio::awaitable<void> relay(tcp::socket client) {
    tcp::socket server(io);
    auto [ec] = co_await server.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), target_port),
                                              as_tuple(use_awaitable));
    if (ec) co_return;
    auto link = std::make_shared<Link>(std::move(client), std::move(server));
    auto upstream = AsyncQueue<Piece>::create(io.get_executor());
    auto downstream = AsyncQueue<Piece>::create(io.get_executor());
    asio::co_spawn(io, read_side(link, link->client, delay, upstream), asio::detached);
    asio::co_spawn(io, write_side(link, link->server, upstream), asio::detached);
    asio::co_spawn(io, read_side(link, link->server, delay, downstream), asio::detached);
    asio::co_spawn(io, write_side(link, link->client, downstream), asio::detached);
  }

  asio::io_context io;  // first: destroyed last, after the sockets its handlers still hold
  tcp::acceptor acceptor;
  std::uint16_t target_port;
  std::chrono::milliseconds delay;
  std::thread thread;
};

LatencyProxy::LatencyProxy(std::uint16_t target_port, std::chrono::milliseconds one_way_delay)
    : impl_(std::make_shared<Impl>(target_port, one_way_delay)) {
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  auto thread = spawn_named("latency-proxy", [impl = impl_.get()] { impl->io.run(); });
  if (thread) impl_->thread = std::move(thread).value();
}

LatencyProxy::~LatencyProxy() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t LatencyProxy::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string LatencyProxy::host_port() const { return "127.0.0.1:" + std::to_string(port()); }

}  // namespace voxantra::testing
