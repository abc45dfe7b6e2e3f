/*
 * Admits, cancels and winds down sessions one at a time. An admitted session gets its engine
 * thread through attach_engine_thread, may move on to Streaming, and returns to Idle through a
 * stop, a finish or its guard. One counter numbers both admissions and effective stops, so a party
 * holding an older number can tell that it has been overtaken and leaves the lifecycle alone.
 * Counter and lifecycle change only under lifecycle_mutex_; the thread slot has its own mutex, and
 * waiting for a thread happens with neither held.
 */
#include "session/session.h"

#include <utility>

namespace voxantra {

std::string phase_text(RunningPhase p) { return p == RunningPhase::Connecting ? "Connecting" : "Streaming"; }

std::string lifecycle_text(const SessionLifecycle& l) {
  switch (l.kind) {
    case SessionLifecycle::Kind::Idle: return "Idle";
    case SessionLifecycle::Kind::Running: return "Running(" + phase_text(l.phase) + ")";
    case SessionLifecycle::Kind::Stopping: return "Stopping";
  }
  return "Idle";
}

Session::Session(std::shared_ptr<Clock> clock)
    : counter_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      cancel_flag_(std::make_shared<std::atomic<bool>>(false)),
      live_stop_flag_(std::make_shared<std::atomic<bool>>(false)),
      timer_(std::move(clock)),
      user_stopped_(std::make_shared<std::atomic<bool>>(false)) {}

// The process-wide session lives until exit; an engine thread still attached then is left to the exit itself
// (EngineThread releases it without waiting).
Session::~Session() = default;

std::shared_ptr<EngineThread> Session::engine_thread_snapshot() {
  std::lock_guard lock(engine_thread_mutex_);
  return engine_thread_;
}

void Session::release_engine_thread(const std::shared_ptr<EngineThread>& handle) {
  std::shared_ptr<EngineThread> released;  // destroyed outside the lock
  std::lock_guard lock(engine_thread_mutex_);
  if (engine_thread_ == handle) released = std::move(engine_thread_);
}

bool Session::previous_engine_thread_ended() {
  auto previous = engine_thread_snapshot();
  if (!previous) return true;
  if (!previous->wait_for(std::chrono::nanoseconds(0))) return false;
  release_engine_thread(previous);
  return true;
}

std::optional<std::uint64_t> Session::acquire(std::chrono::nanoseconds join_limit) {
  {
    std::lock_guard lock(lifecycle_mutex_);
    // Refused before the wait, or a caller would sit out the whole running session; the answer may
    // be outdated after the wait, so it is checked again below.
    if (lifecycle_.kind != SessionLifecycle::Kind::Idle) return std::nullopt;
  }
  // The ending engine thread takes the lifecycle lock itself, so it is not held during this wait.
  if (auto previous = engine_thread_snapshot()) {
    bool ended = true;
    if (join_limit == kNoLimit) {
      previous->wait();
    } else {
      ended = previous->wait_for(join_limit);
    }
    if (!ended) return std::nullopt;
    release_engine_thread(previous);
  }
  std::lock_guard lock(lifecycle_mutex_);
  if (lifecycle_.kind != SessionLifecycle::Kind::Idle) return std::nullopt;  // a concurrent acquire won
  const std::uint64_t id = counter_->fetch_add(1) + 1;
  // The flags are the same objects for each session, so they come down only after the wait above;
  // lowered earlier, they would hide the cancellation from a thread still winding down.
  cancel_flag_->store(false);
  live_stop_flag_->store(false);
  user_stopped_->store(false);
  timer_.reset();
  timer_.start();
  enter(SessionLifecycle::running(RunningPhase::Connecting));
  return id;
}

void Session::attach_engine_thread(std::thread thread) {
  auto handle = std::make_shared<EngineThread>(std::move(thread));
  std::shared_ptr<EngineThread> released;  // released outside the lock, without waiting
  std::lock_guard lock(engine_thread_mutex_);
  released = std::exchange(engine_thread_, std::move(handle));
}

void Session::mark_streaming() {
  std::lock_guard lock(lifecycle_mutex_);
  if (lifecycle_ == SessionLifecycle::running(RunningPhase::Connecting)) {
    enter(SessionLifecycle::running(RunningPhase::Streaming));
  }
}

bool Session::is_running() const {
  std::lock_guard lock(lifecycle_mutex_);
  return lifecycle_.kind == SessionLifecycle::Kind::Running;
}

void Session::enter(SessionLifecycle next) {
  lifecycle_ = next;
  // Counted even when the state stays equal, as with finish on Idle, so a new count means a write,
  // not necessarily a different state.
  lifecycle_changes_.fetch_add(1, std::memory_order_release);
}

SessionLifecycle Session::lifecycle() const {
  std::lock_guard lock(lifecycle_mutex_);
  return lifecycle_;
}

std::uint64_t Session::stop() {
  auto pending = begin_stop();
  if (!pending) return counter_->load();
  finish_stop(*pending);
  return pending->id;
}

std::optional<Session::PendingStop> Session::begin_stop() {
  // The thread to wait for is the one attached before this stop: a session admitted after a force_stop attaches
  // its own, which this stop must neither wait for nor take away.
  PendingStop pending{0, engine_thread_snapshot()};
  std::lock_guard lock(lifecycle_mutex_);
  if (lifecycle_.kind != SessionLifecycle::Kind::Running) return std::nullopt;
  // The new number outdates the guard of the running session: with session 1 stopped as 2, a guard
  // holding 1 leaves Stopping in place, and finish_stop with 2 enters Idle after the wait.
  pending.id = counter_->fetch_add(1) + 1;
  cancel_flag_->store(true);
  live_stop_flag_->store(true);
  timer_.pause();
  enter(SessionLifecycle::stopping());
  return pending;
}

void Session::finish_stop(const PendingStop& pending) {
  if (pending.engine_thread) {
    pending.engine_thread->wait();
    release_engine_thread(pending.engine_thread);
  }
  set_idle_if_current(pending.id);
}

void Session::force_stop() {
  std::lock_guard lock(lifecycle_mutex_);
  if (lifecycle_.kind == SessionLifecycle::Kind::Idle) return;
  // Also moves past a stop that is still waiting: acquire 1, stop 2, force_stop 3, so finish_stop
  // with 2 no longer matches. The thread handle stays in the slot for the next acquire to wait on.
  counter_->fetch_add(1);
  cancel_flag_->store(true);
  live_stop_flag_->store(true);
  timer_.pause();
  enter(SessionLifecycle::idle());
}

void Session::finish() {
  std::lock_guard lock(lifecycle_mutex_);
  cancel_flag_->store(false);
  live_stop_flag_->store(false);
  enter(SessionLifecycle::idle());
}

void Session::set_idle() {
  std::lock_guard lock(lifecycle_mutex_);
  enter(SessionLifecycle::idle());
}

void Session::set_idle_if_current(std::uint64_t id) {
  std::lock_guard lock(lifecycle_mutex_);
  if (counter_->load() == id) enter(SessionLifecycle::idle());
}

std::string Session::format_session_time() const { return voxantra::format_session_time(timer_.elapsed()); }

// Takes whichever id is current at construction, so a guard made after a stop holds the stop's
// number. The id is read through session_, which is declared first, because the parameter has been
// moved from.
SessionGuard::SessionGuard(std::shared_ptr<Session> session)
    : session_(std::move(session)), id_(session_->current_id()) {}

SessionGuard::~SessionGuard() { session_->set_idle_if_current(id_); }

}  // namespace voxantra
