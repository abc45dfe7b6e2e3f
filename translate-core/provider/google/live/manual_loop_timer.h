#pragma once
// Test support: a LoopTimer on a ManualClock. advance() moves the clock and wakes every wait whose deadline has
// come; call it on the thread that runs the io_context, then poll the context.
#include <list>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "provider/google/live/loop_timer.h"

namespace voxantra {

class ManualLoopTimer final : public LoopTimer {
 public:
  ManualLoopTimer() : clock_(std::make_shared<ManualClock>()) {}

  const Clock& clock() const override { return *clock_; }
  const std::shared_ptr<ManualClock>& manual_clock() const { return clock_; }

  boost::asio::awaitable<void> wait_until(Clock::time_point deadline) override;

  void advance(Clock::duration d);
  std::size_t pending_waits() const { return waits_.size(); }

 private:
  struct Wait {
    Clock::time_point deadline;
    boost::asio::steady_timer* timer;
  };
  std::shared_ptr<ManualClock> clock_;
  std::list<Wait> waits_;
};

}  // namespace voxantra
