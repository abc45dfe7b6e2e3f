#pragma once
// One cycle of the state-sync watchdog as a pure step: from a view of the engine state, the session lifecycle and
// the page's heartbeat cells, the memory kept between cycles and the time now, it decides whether to repair. The
// watchdog thread takes the view, runs the step and carries out what it decided.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "session/session.h"
#include "shell/state.h"

namespace voxantra {

struct StateSyncLimits {
  std::chrono::milliseconds pause{200};
  std::chrono::milliseconds stopping{10'000};    // engine state Stopping before it is forced to Idle
  std::chrono::milliseconds connecting{15'000};  // engine state Connecting before the session is cancelled
  std::chrono::milliseconds ui_check_interval{10'000};
  std::chrono::milliseconds heartbeat_stale{8'000};
  std::chrono::milliseconds ui_mismatch{4'000};
  std::chrono::milliseconds timer_frozen{12'000};
};

struct StateSyncView {
  EngineState::Kind engine = EngineState::Kind::Idle;
  SessionLifecycle lifecycle;
  std::optional<Clock::time_point> last_heartbeat_at;
  std::string ui_state;
  std::string ui_session_time;
  std::optional<Clock::time_point> session_time_changed_at;
};

struct StateSyncMemory {
  std::optional<Clock::time_point> stopping_since;
  std::optional<Clock::time_point> connecting_since;
  std::optional<Clock::time_point> last_ui_check;
  std::optional<Clock::time_point> ui_mismatch_since;
  // A disagreement between engine state and lifecycle seen by the previous cycle (acted on when seen twice).
  bool disagreement_seen = false;
  // Set by a cycle that found the application at rest (see at_rest): the write counts of the engine state and the
  // lifecycle it read. While both stay the same, the next cycles have nothing to decide.
  struct RestMark {
    std::uint64_t engine_writes = 0;
    std::uint64_t lifecycle_changes = 0;
  };
  std::optional<RestMark> rest;
};

struct StateSyncAction {
  enum class Kind {
    None,
    ForceIdle,      // a session stuck in Stopping
    Cancel,         // force_reset_to_idle
    EmergencyStop,  // on_ui_desync
  };
  Kind kind = Kind::None;
  std::string log;  // the warning to write, empty for None
};

// Whether a cycle with this engine state and lifecycle reaches the UI check, the only part of the step that reads
// the page's heartbeat cells of the view (at most every `ui_check_interval`, only while a session runs): the other
// cycles need not copy them.
bool ui_check_due(const StateSyncView& view, const StateSyncMemory& memory, Clock::time_point now,
                  const StateSyncLimits& limits = {});

StateSyncAction state_sync_step(const StateSyncView& view, StateSyncMemory& memory, Clock::time_point now,
                                const StateSyncLimits& limits = {});

// Whether a cycle that saw `view` and then left `memory` decided nothing and waits for nothing: no session, an
// engine state that needs no repair, no disagreement pending. Until one of the two changes, every later cycle
// would decide the same, whatever the time.
bool at_rest(const StateSyncView& view, const StateSyncMemory& memory);

}  // namespace voxantra
