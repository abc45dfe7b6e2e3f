#pragma once
// Time as a dependency: production code reads a Clock it was given, so timers, back-offs and watchdogs can be tested
// with a manual clock in milliseconds instead of seconds.
#include <atomic>
#include <chrono>
#include <memory>

namespace voxantra {

class Clock {
 public:
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic instant.
  virtual time_point now() const = 0;
  // Wall-clock time (for timestamps shown to the user).
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
};

// The process-wide system clock.
std::shared_ptr<Clock> system_clock();

// A clock that moves only when told to; safe to read from several threads.
class ManualClock final : public Clock {
 public:
  time_point now() const override { return time_point(duration(ticks_.load())); }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(duration(ticks_.load())));
  }
  void advance(duration d) { ticks_.fetch_add(d.count()); }

 private:
  std::atomic<long long> ticks_{1'000'000'000};
};

}  // namespace voxantra
