/*
 * Sends one text frame and turns the outcome into a status. With a limit, the write races a wait
 * on the loop's timer, and the order in which the two finish helps decide between success, a
 * timeout and the write's own error.
 */
#include "provider/google/live/timed_write.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace voxantra {

namespace asio = boost::asio;

std::string write_timeout_text(LiveConnection::Duration limit) {
  return fmt::format("Write timed out after {}ms", limit.count());
}

asio::awaitable<Status<CoreError>> write_frame(LiveConnection& connection, LoopTimer& timer, std::string text,
                                               std::optional<LiveConnection::Duration> limit) {
  if (!limit) {
    auto written = co_await connection.send_text(std::move(text), std::nullopt);
    if (!written.ok()) co_return make_err(CoreError::network(std::move(written.error)));
    co_return ok_unit();
  }
  const auto deadline = timer.clock().now() + *limit;
  auto ex = co_await asio::this_coro::executor;
  // The first to finish cancels the other, yet the group resumes only once both have completed, so
  // neither still uses the references. order[0] is 0 when the write finished first and 1 when the
  // timer did.
  auto [order, write_ex, written, timer_ex] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, connection.send_text(std::move(text), limit), asio::deferred),
          asio::co_spawn(ex, timer.wait_until(deadline), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_ex;
  // A write that finished in the same instant the limit ran out still counts as written.
  if (write_ex || (order[0] == 1 && !written.ok()) || written.kind == WriteResult::Kind::TimedOut) {
    co_return make_err(CoreError::network(write_timeout_text(*limit)));
  }
  // Reached when the write failed by itself before the timer, so its own error text is kept.
  if (!written.ok()) co_return make_err(CoreError::network(std::move(written.error)));
  co_return ok_unit();
}

}  // namespace voxantra
