/*
 * Adds up the time between start and pause, leaving out the pauses. An open stretch is held only
 * as its start instant; pause folds it into the total, while elapsed counts it in without closing
 * it. Each method locks the one mutex, so the instant and the total are read and changed together.
 */
#include "session/session_timer.h"

#include <cstdio>

namespace voxantra {

SessionTimer::SessionTimer(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

void SessionTimer::start() {
  std::lock_guard lock(mutex_);
  // A second start keeps the earlier instant; overwriting it would lose the time already run.
  if (!start_instant_) start_instant_ = clock_->now();
}

void SessionTimer::pause() {
  std::lock_guard lock(mutex_);
  if (!start_instant_) return;
  auto d = clock_->now() - *start_instant_;
  // If the clock stepped back, the stretch counts as zero, so the total never shrinks.
  if (d.count() > 0) accumulated_ += d;
  start_instant_.reset();
}

void SessionTimer::reset() {
  std::lock_guard lock(mutex_);
  start_instant_.reset();
  accumulated_ = {};
}

std::chrono::nanoseconds SessionTimer::elapsed() const {
  std::lock_guard lock(mutex_);
  auto total = accumulated_;
  if (start_instant_) {
    auto d = clock_->now() - *start_instant_;
    if (d.count() > 0) total += d;
  }
  return total;
}

bool SessionTimer::running() const {
  std::lock_guard lock(mutex_);
  return start_instant_.has_value();
}

std::string format_session_time(std::chrono::nanoseconds elapsed) {
  // The cast needs a non-negative time, which elapsed() gives: neither the total nor an open
  // stretch can go below zero.
  const auto s = static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  char text[48];
  if (s < 3600) {
    std::snprintf(text, sizeof text, "%02llu:%02llu", s / 60, s % 60);
  } else {
    // 3725 seconds give 1, 125 / 60 = 2 and 5, so "01:02:05".
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", s / 3600, (s % 3600) / 60, s % 60);
  }
  return text;
}

}  // namespace voxantra
