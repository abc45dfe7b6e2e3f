#pragma once
// The Session transitions the engine uses.
#include <cstdint>
#include <memory>

#include "session/session.h"

namespace voxantra {

// Running(Connecting) becomes Running(Streaming); any other lifecycle stays.
inline void mark_streaming(Session& s) {
  if (s.lifecycle() == SessionLifecycle::running(RunningPhase::Connecting))
    s.set_lifecycle(SessionLifecycle::running(RunningPhase::Streaming));
}
inline void set_idle(Session& s) { s.set_lifecycle(SessionLifecycle::idle()); }
// Idle with both cancellation flags lowered.
inline void finish(Session& s) {
  s.set_lifecycle(SessionLifecycle::idle());
  s.cancel_flag()->store(false);
  s.live_stop_flag()->store(false);
}

// Held by the engine routine: its release sets Idle only while its session is still the current one.
class SessionGuard {
 public:
  explicit SessionGuard(std::shared_ptr<Session> s) : session_(std::move(s)), id_(session_->current_id()) {}
  ~SessionGuard() {
    if (session_->current_id() == id_) set_idle(*session_);
  }
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

 private:
  std::shared_ptr<Session> session_;
  std::uint64_t id_;
};

}  // namespace voxantra
