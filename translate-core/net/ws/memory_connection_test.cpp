/*
 * Checks that a receive abandoned in a race takes no frame with it, and that after a received
 * close frame further receives answer End, even with a frame still queued.
 */
#include "net/ws/memory_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/testing/run_coroutine.h"

namespace voxantra {
namespace {

using testing::run_coroutine;
namespace asio = boost::asio;

TEST(MemoryConnection, AbandonedReceiveLosesNothing) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  MemoryConnection conn(io.get_executor());
  auto race = [&]() -> asio::awaitable<bool> {
    // Nothing has been pushed yet, so the timer wins and the operator cancels the losing receive.
    asio::steady_timer t(io, std::chrono::milliseconds(1));
    auto r = co_await (conn.receive() || t.async_wait(asio::use_awaitable));
    co_return r.index() == 0;
  };
  EXPECT_FALSE(run_coroutine(io, race()));
  // Pushed after the abandoned receive: a stale pop that still took values would swallow this
  // frame.
  conn.push(WireFrame::text("kept"));
  EXPECT_EQ(run_coroutine(io, conn.receive()), WireFrame::text("kept"));
}

TEST(MemoryConnection, ItemsThenEndForEver) {
  asio::io_context io;
  MemoryConnection conn(io.get_executor());
  std::vector<WireFrame::Kind> controls;
  conn.set_control_listener([&](WireFrame::Kind k) { controls.push_back(k); });
  conn.push(WireFrame::text("a"));
  conn.push_control(WireFrame::Kind::Ping);
  conn.push(WireFrame::closed(CloseFrame{1000, ""}));
  // Queued behind the close, so it must stay undelivered.
  conn.push(WireFrame::text("never"));
  EXPECT_EQ(run_coroutine(io, conn.receive()), WireFrame::text("a"));
  EXPECT_EQ(run_coroutine(io, conn.receive()), WireFrame::closed(CloseFrame{1000, ""}));
  EXPECT_EQ(run_coroutine(io, conn.receive()), WireFrame::end());
  EXPECT_EQ(controls, std::vector<WireFrame::Kind>{WireFrame::Kind::Ping});
  // A received Close item ends reading only; without begin_peer_close() writes still succeed.
  EXPECT_TRUE(run_coroutine(io, conn.send_text("x", std::nullopt)).ok());
  run_coroutine(io, conn.close(std::chrono::milliseconds(1)));
  EXPECT_TRUE(conn.close_sent());
}

}  // namespace
}  // namespace voxantra
