/*
 * Parks each waiter on a timer set to the far end of time; advance() moves the manual clock and
 * cancels the timers that are due, which completes their waits.
 */
#include "provider/google/live/manual_loop_timer.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace voxantra {

namespace asio = boost::asio;

asio::awaitable<void> ManualLoopTimer::wait_until(Clock::time_point deadline) {
  if (clock_->now() >= deadline) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  const auto it = waits_.insert(waits_.end(), Wait{deadline, &timer});
  // Also runs when a suspended coroutine is destroyed, and before timer goes, so waits_ never
  // keeps a dangling pointer.
  struct Unregister {
    std::list<Wait>& waits;
    std::list<Wait>::iterator it;
    ~Unregister() { waits.erase(it); }
  } unregister{waits_, it};
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

void ManualLoopTimer::advance(Clock::duration d) {
  clock_->advance(d);
  const auto now = clock_->now();
  for (auto& w : waits_)
    if (w.deadline <= now) w.timer->cancel();
}

}  // namespace voxantra
