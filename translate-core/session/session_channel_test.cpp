/*
 * Exercises make_session_channel through its two ends: order across threads, a receive given up
 * halfway, and closing from either side. Each test owns an io_context, and run_coroutine drives
 * the receives on it to get their results.
 */
#include "session/session_channel.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <thread>

#include "base/testing/run_coroutine.h"

namespace voxantra {
namespace {

using testing::run_coroutine;
namespace asio = boost::asio;

TEST(SessionChannel, ValuesArriveInOrderFromAnotherThread) {
  asio::io_context io;
  auto ch = make_session_channel<std::string>(io.get_executor());
  std::thread sender([s = ch.sender] {
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(s->try_send(std::to_string(i)));
  });
  // Joined before the first receive, so all 50 values must wait in the queue, well under the
  // default capacity of 1024.
  sender.join();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(run_coroutine(io, ch.receiver->receive()), std::optional<std::string>(std::to_string(i)));
  }
}

TEST(SessionChannel, AbandonedReceiveLosesNothing) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  auto ch = make_session_channel<std::string>(io.get_executor());
  auto race = [&]() -> asio::awaitable<bool> {
    asio::steady_timer t(io, std::chrono::milliseconds(1));
    // The || cancels the side that loses; index 0 would mean the receive had finished first.
    auto r = co_await (ch.receiver->receive() || t.async_wait(asio::use_awaitable));
    co_return r.index() == 0;
  };
  EXPECT_FALSE(run_coroutine(io, race()));  // the timer won; the receive was abandoned
  ASSERT_TRUE(ch.sender->try_send("kept"));
  EXPECT_EQ(run_coroutine(io, ch.receiver->receive()), std::optional<std::string>("kept"));
}

TEST(SessionChannel, DroppingEitherEndClosesIt) {
  asio::io_context io;
  auto a = make_session_channel<SharedImage>(io.get_executor());
  a.receiver.reset();
  EXPECT_FALSE(a.sender->try_send(SharedImage{"x", std::nullopt, false}));

  auto b = make_session_channel<std::string>(io.get_executor());
  // This is the last reference to the sender, so its destructor closes the queue and the empty
  // receive ends with none.
  b.sender.reset();
  EXPECT_EQ(run_coroutine(io, b.receiver->receive()), std::nullopt);
}

}  // namespace
}  // namespace voxantra
