/*
 * Waits for an instant of an injected clock by reading that clock once and sleeping for the
 * remaining time on a Boost.Asio steady timer.
 */
#include "provider/google/live/loop_timer.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace voxantra {
namespace {

namespace asio = boost::asio;

class SteadyLoopTimer final : public LoopTimer {
 public:
  explicit SteadyLoopTimer(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

  const Clock& clock() const override { return *clock_; }

  asio::awaitable<void> wait_until(Clock::time_point deadline) override {
    const auto left = deadline - clock_->now();
    if (left <= Clock::duration::zero()) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // Only the difference measured on clock_ reaches the timer, so the deadline is never compared
    // with the timer's own clock.
    timer.expires_after(left);
    boost::system::error_code ec;
    // A cancelled wait puts its error in ec instead of throwing.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

 private:
  std::shared_ptr<const Clock> clock_;
};

}  // namespace

std::unique_ptr<LoopTimer> make_steady_loop_timer(std::shared_ptr<const Clock> clock) {
  return std::make_unique<SteadyLoopTimer>(std::move(clock));
}

}  // namespace voxantra
