#pragma once
// Waiting until an instant of an injected clock. The live loop's deadlines (setup, silence watchdog, tick, write
// limits) all wait through this, so tests drive them with a manual clock instead of real seconds.
#include <boost/asio/awaitable.hpp>

#include <memory>

#include "base/clock.h"

namespace voxantra {

class LoopTimer {
 public:
  virtual ~LoopTimer() = default;
  virtual const Clock& clock() const = 0;
  // Completes at `deadline` by clock(), or at once when the deadline has passed. Cancellable: an abandoned wait
  // completes without throwing.
  virtual boost::asio::awaitable<void> wait_until(Clock::time_point deadline) = 0;
};

// Real waits on the run time's steady timer, measured against `clock`.
std::unique_ptr<LoopTimer> make_steady_loop_timer(std::shared_ptr<const Clock> clock);

}  // namespace voxantra
