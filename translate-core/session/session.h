#pragma once
// Session: the gate that admits one live session at a time. It numbers sessions, keeps the lifecycle of the current
// one, owns the engine thread's join handle, remembers whether the user asked for the stop and measures the running
// time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "session/engine_thread.h"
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
  static constexpr std::chrono::nanoseconds kNoLimit = std::chrono::nanoseconds::max();

  explicit Session(std::shared_ptr<Clock> clock = system_clock());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Admits a new session when the lifecycle is Idle: waits (at most `join_limit`) for the previous engine thread
  // to end, then numbers the session, lowers the flags, restarts the timer and enters Running(Connecting).
  // Answers the new id, or nothing when the session is taken or the previous thread is still winding down.
  std::optional<std::uint64_t> acquire(std::chrono::nanoseconds join_limit = kNoLimit);
  // Whether the previous engine thread has ended (starts watching it if nobody does); a start command polls this
  // instead of blocking a worker of the shared run time in `acquire`.
  bool previous_engine_thread_ended();

  // Stores the engine thread's join handle; a handle already stored is released without waiting.
  void attach_engine_thread(std::thread thread);

  void mark_streaming();  // Running(Connecting) becomes Running(Streaming); nothing else changes
  bool is_running() const;
  SessionLifecycle lifecycle() const;
  // How many times the lifecycle has changed so far (read without a lock; read it before the lifecycle).
  std::uint64_t lifecycle_changes() const { return lifecycle_changes_.load(std::memory_order_acquire); }

  // Ends the running session and waits for its engine thread; answers the counter value it set (or the current
  // one when there was nothing to stop). Idle follows the wait only while no newer session has been admitted.
  std::uint64_t stop();
  // `stop` in two halves, so a caller can make the lifecycle change together with its own state changes and wait
  // elsewhere. begin_stop: Running becomes Stopping (counter + 1, flags raised, timer paused); nothing while Idle
  // or Stopping. finish_stop: waits for the engine thread that was attached when the stop began, then Idle unless a
  // newer session has been admitted meanwhile.
  struct PendingStop {
    std::uint64_t id = 0;
    std::shared_ptr<EngineThread> engine_thread;
  };
  std::optional<PendingStop> begin_stop();
  void finish_stop(const PendingStop& pending);
  // Cancels whatever runs without waiting for the engine thread: counter + 1, both cancellation flags raised,
  // timer paused, lifecycle Idle. Nothing happens when Idle.
  void force_stop();
  // Idle with both cancellation flags lowered; counter, timer and the user-stopped flag stay.
  void finish();
  void set_idle();
  // Idle only when `id` is still the current session id (checked under the lifecycle lock, where ids change).
  void set_idle_if_current(std::uint64_t id);

  std::uint64_t current_id() const { return counter_->load(); }
  void mark_user_stopped() { user_stopped_->store(true); }
  bool was_user_stopped() const { return user_stopped_->load(); }
  std::shared_ptr<std::atomic<bool>> live_stop_flag() const { return live_stop_flag_; }
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_flag_; }

  // Held around a session transition together with the engine-state write and the heartbeat baseline that go with
  // it; the watchdog reads engine state and lifecycle under it, so it never sees one changed without the other.
  // Taken before any other lock and never held while waiting for an engine thread.
  std::mutex& transition_mutex() { return transition_mutex_; }

  std::chrono::nanoseconds elapsed() const { return timer_.elapsed(); }
  std::string format_session_time() const;
  const SessionTimer& timer() const { return timer_; }

 private:
  std::shared_ptr<EngineThread> engine_thread_snapshot();
  // Drops the slot's handle when it is still `handle` (a newer thread attached meanwhile stays).
  void release_engine_thread(const std::shared_ptr<EngineThread>& handle);
  // Under lifecycle_mutex_.
  void enter(SessionLifecycle next);

  std::mutex transition_mutex_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
  std::shared_ptr<std::atomic<bool>> cancel_flag_;
  std::shared_ptr<std::atomic<bool>> live_stop_flag_;
  SessionTimer timer_;
  std::shared_ptr<std::atomic<bool>> user_stopped_;
  std::mutex engine_thread_mutex_;
  std::shared_ptr<EngineThread> engine_thread_;
  mutable std::mutex lifecycle_mutex_;
  SessionLifecycle lifecycle_;
  std::atomic<std::uint64_t> lifecycle_changes_{0};
};

// Held by the engine thread for the session it runs: its release returns the lifecycle to Idle only while that
// session is still the current one, so a guard left over from a cancelled session never ends a newer one.
class SessionGuard {
 public:
  explicit SessionGuard(std::shared_ptr<Session> session);
  ~SessionGuard();
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

  std::uint64_t id() const { return id_; }

 private:
  std::shared_ptr<Session> session_;
  std::uint64_t id_;
};

}  // namespace voxantra
