#pragma once
// Session: the gate that admits one live session at a time. It numbers sessions, keeps the lifecycle of the current
// one, owns the engine thread's join handle and measures the running time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "session/session_timer.h"

namespace voxantra {

enum class RunningPhase { Connecting, Streaming };

struct SessionLifecycle {
  enum class Kind { Idle, Running, Stopping };
  Kind kind = Kind::Idle;
  RunningPhase phase = RunningPhase::Connecting;  // meaningful while Running

  static SessionLifecycle idle() { return {Kind::Idle, RunningPhase::Connecting}; }
  static SessionLifecycle running(RunningPhase p) { return {Kind::Running, p}; }
  static SessionLifecycle stopping() { return {Kind::Stopping, RunningPhase::Connecting}; }

  friend bool operator==(const SessionLifecycle& a, const SessionLifecycle& b) {
    return a.kind == b.kind && (a.kind != Kind::Running || a.phase == b.phase);
  }
};

// "Idle", "Running(Connecting)", "Running(Streaming)", "Stopping".
std::string lifecycle_text(const SessionLifecycle& l);
std::string phase_text(RunningPhase p);

class Session {
 public:
  explicit Session(std::shared_ptr<Clock> clock = system_clock());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Cancels whatever runs without waiting for the engine thread: counter + 1, both cancellation flags raised,
  // timer paused, lifecycle Idle. Nothing happens when Idle.
  void force_stop();

  std::uint64_t current_id() const { return counter_->load(); }
  SessionLifecycle lifecycle() const;
  void set_lifecycle(SessionLifecycle l);

  const std::shared_ptr<std::atomic<std::uint64_t>>& counter() const { return counter_; }
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_flag_; }
  const std::shared_ptr<std::atomic<bool>>& live_stop_flag() const { return live_stop_flag_; }
  const std::shared_ptr<std::atomic<bool>>& user_stopped() const { return user_stopped_; }
  SessionTimer& timer() { return timer_; }
  const SessionTimer& timer() const { return timer_; }

  // The engine thread's join handle.
  void set_engine_thread(std::thread t);
  std::optional<std::thread> take_engine_thread();

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
  std::shared_ptr<std::atomic<bool>> live_stop_flag_;
  SessionTimer timer_;
  std::shared_ptr<std::atomic<bool>> user_stopped_;
  std::mutex engine_thread_mutex_;
  std::optional<std::thread> engine_thread_;
  mutable std::mutex lifecycle_mutex_;
  SessionLifecycle lifecycle_;
};

}  // namespace voxantra
