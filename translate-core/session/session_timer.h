#pragma once
// The accumulated running time of a session: stretches between start and pause add up.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"

namespace voxantra {

class SessionTimer {
 public:
  explicit SessionTimer(std::shared_ptr<Clock> clock = system_clock());

  void start();  // opens a running stretch unless one is open
  void pause();  // closes the open stretch, adding it to the total
  void reset();  // back to stopped and zero
  std::chrono::nanoseconds elapsed() const;
  bool running() const;

 private:
  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> start_instant_;  // set while a stretch is open
  std::chrono::nanoseconds accumulated_{0};
};

// The running time as a clock text: "MM:SS" below an hour, "HH:MM:SS" from then on (hours not capped); fractions of
// a second are dropped.
std::string format_session_time(std::chrono::nanoseconds elapsed);

}  // namespace voxantra
