#include "session/session.h"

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

Session::~Session() {
  // The process-wide session lives until exit; a thread still attached then is left to the exit itself.
  std::lock_guard lock(engine_thread_mutex_);
  if (engine_thread_ && engine_thread_->joinable()) engine_thread_->detach();
}

void Session::force_stop() {
  std::lock_guard lock(lifecycle_mutex_);
  if (lifecycle_.kind == SessionLifecycle::Kind::Idle) return;
  counter_->fetch_add(1);
  cancel_flag_->store(true);
  live_stop_flag_->store(true);
  timer_.pause();
  lifecycle_ = SessionLifecycle::idle();
}

SessionLifecycle Session::lifecycle() const {
  std::lock_guard lock(lifecycle_mutex_);
  return lifecycle_;
}

void Session::set_lifecycle(SessionLifecycle l) {
  std::lock_guard lock(lifecycle_mutex_);
  lifecycle_ = l;
}

void Session::set_engine_thread(std::thread t) {
  std::lock_guard lock(engine_thread_mutex_);
  if (engine_thread_ && engine_thread_->joinable()) engine_thread_->detach();
  engine_thread_ = std::move(t);
}

std::optional<std::thread> Session::take_engine_thread() {
  std::lock_guard lock(engine_thread_mutex_);
  auto t = std::move(engine_thread_);
  engine_thread_.reset();
  return t;
}

}  // namespace voxantra
