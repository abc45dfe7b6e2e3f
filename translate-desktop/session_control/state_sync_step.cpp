/*
 * Judges, one cycle at a time, whether engine state, session lifecycle and the page's reports
 * still fit together, and returns an action for the caller to carry out. state_sync_step branches
 * on the engine state and turns to ui_check while a session connects or streams. StateSyncMemory
 * carries start times and the first sighting of a contradiction from one cycle to the next, so the
 * same memory must be passed each time.
 */
#include "session_control/state_sync_step.h"

#include <fmt/format.h>

namespace voxantra {
namespace {

using Action = StateSyncAction;
using Kind = EngineState::Kind;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool running(const SessionLifecycle& l) { return l.kind == SessionLifecycle::Kind::Running; }

// Engine state and lifecycle that contradict each other are acted on only when the previous cycle saw a
// contradiction too: one cycle may look between the two writes of a session that is starting or ending.
Action disagreement(StateSyncMemory& m, std::string log) {
  // The first sighting only sets the flag; the second in a row cancels and clears it, so a
  // contradiction that outlasts the cancel needs two more cycles to cancel again.
  if (!m.disagreement_seen) {
    m.disagreement_seen = true;
    return {};
  }
  m.disagreement_seen = false;
  return {Action::Kind::Cancel, std::move(log)};
}

bool ui_check_interval_passed(const StateSyncMemory& m, Clock::time_point now, const StateSyncLimits& l) {
  // With no earlier check the interval counts as passed.
  return !m.last_ui_check || now - *m.last_ui_check >= l.ui_check_interval;
}

Action ui_check(const StateSyncView& v, StateSyncMemory& m, Clock::time_point now, const StateSyncLimits& l) {
  if (!running(v.lifecycle)) {
    // Dropped so that mismatch time from one session is not counted against the next.
    m.ui_mismatch_since.reset();
    return {};
  }
  if (!ui_check_interval_passed(m, now, l)) return {};
  m.last_ui_check = now;

  // Without a recorded heartbeat there is no baseline, so this test is skipped.
  if (v.last_heartbeat_at && now - *v.last_heartbeat_at >= l.heartbeat_stale) {
    m.ui_mismatch_since.reset();
    return {Action::Kind::EmergencyStop,
            fmt::format("[state-sync] UI heartbeat stale ({:.1f}s) while session running — emergency stop",
                        seconds(now - *v.last_heartbeat_at))};
  }
  if (v.ui_state == "Connecting" || v.ui_state == "Streaming" || v.ui_state == "Stopping") {
    m.ui_mismatch_since.reset();
  } else {
    // With a ui_mismatch of 10 s and a first odd report at 100 s, a check at 109 s passes and one
    // at 110 s stops the session.
    if (!m.ui_mismatch_since) m.ui_mismatch_since = now;
    if (now - *m.ui_mismatch_since >= l.ui_mismatch) {
      m.ui_mismatch_since.reset();
      return {Action::Kind::EmergencyStop,
              fmt::format("[state-sync] UI reports state '{}' but backend session is {} — emergency stop", v.ui_state,
                          lifecycle_text(v.lifecycle))};
    }
  }
  // start_translation empties the time text, so a timer that has not yet shown a time cannot count
  // as frozen.
  if (!v.ui_session_time.empty() && v.session_time_changed_at && now - *v.session_time_changed_at >= l.timer_frozen) {
    m.ui_mismatch_since.reset();
    return {Action::Kind::EmergencyStop,
            fmt::format("[state-sync] UI timer frozen at '{}' for {:.1f}s while session runs — emergency stop",
                        v.ui_session_time, seconds(now - *v.session_time_changed_at))};
  }
  return {};
}

}  // namespace

// Only reads the memory. True does not promise a page check: a Connecting past its limit is
// cancelled before ui_check is reached.
bool ui_check_due(const StateSyncView& v, const StateSyncMemory& m, Clock::time_point now, const StateSyncLimits& l) {
  return (v.engine == Kind::Connecting || v.engine == Kind::Streaming) && running(v.lifecycle) &&
         ui_check_interval_passed(m, now, l);
}

// Error is not at rest, because the next step answers it with a cancel.
bool at_rest(const StateSyncView& v, const StateSyncMemory& m) {
  return (v.engine == Kind::Idle || v.engine == Kind::Finished) && v.lifecycle.kind == SessionLifecycle::Kind::Idle &&
         !m.disagreement_seen && !m.stopping_since && !m.connecting_since && !m.ui_mismatch_since;
}

StateSyncAction state_sync_step(const StateSyncView& v, StateSyncMemory& m, Clock::time_point now,
                                const StateSyncLimits& l) {
  const bool contradiction = (v.engine == Kind::Streaming && v.lifecycle.kind == SessionLifecycle::Kind::Idle) ||
                             (v.engine == Kind::Idle && running(v.lifecycle));
  // A single consistent cycle clears the flag, so the two sightings must be consecutive.
  if (!contradiction) m.disagreement_seen = false;

  switch (v.engine) {
    case Kind::Stopping: {
      if (!m.stopping_since) m.stopping_since = now;
      const auto stuck = now - *m.stopping_since;
      if (stuck < l.stopping) {
        m.connecting_since.reset();
        m.ui_mismatch_since.reset();
        return {};
      }
      // Restarts the count: if the engine is still Stopping next cycle, it gets the full limit
      // again.
      m.stopping_since.reset();
      m.connecting_since.reset();
      return {Action::Kind::ForceIdle,
              fmt::format("[state-sync] stuck in Stopping for {:.1f}s — forcing Idle", seconds(stuck))};
    }
    case Kind::Connecting: {
      if (!m.connecting_since) m.connecting_since = now;
      const auto stuck = now - *m.connecting_since;
      if (stuck >= l.connecting) {
        m.stopping_since.reset();
        m.connecting_since.reset();
        return {Action::Kind::Cancel,
                fmt::format("[state-sync] stuck in Connecting for {:.1f}s — cancelling", seconds(stuck))};
      }
      m.stopping_since.reset();
      return ui_check(v, m, now, l);
    }
    default: break;
  }
  // Outside Stopping and Connecting both clocks are cleared, so a later stay is timed from its own
  // start.
  m.stopping_since.reset();
  m.connecting_since.reset();
  switch (v.engine) {
    case Kind::Error: return {Action::Kind::Cancel, "[state-sync] engine=Error — cancelling"};
    case Kind::Streaming:
      if (v.lifecycle.kind == SessionLifecycle::Kind::Idle) {
        return disagreement(m, "[state-sync] desync: engine=Streaming but lifecycle=Idle — cancelling");
      }
      return ui_check(v, m, now, l);
    case Kind::Idle:
      if (running(v.lifecycle)) {
        return disagreement(
            m, "[state-sync] desync: engine=Idle but lifecycle=" + lifecycle_text(v.lifecycle) + " — cancelling");
      }
      m.ui_mismatch_since.reset();
      return {};
    default:  // Finished
      m.ui_mismatch_since.reset();
      return {};
  }
}

}  // namespace voxantra
