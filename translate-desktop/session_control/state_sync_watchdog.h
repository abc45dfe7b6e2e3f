#pragma once
// The state-sync watchdog's pass: takes a consistent view of engine state, lifecycle and heartbeat cells, runs the
// step and carries out its repair — the session ended the way force_stop ends it, the input silenced, the player
// stopped, the page told Idle, and for an emergency stop the relay told once and the page told "ui-desync".
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "session/relay_session.h"
#include "session_control/state_sync_step.h"
#include "shell/state_sync.h"

namespace voxantra {

// Sends the stuck-session report of `record` without waiting for it.
using StuckSessionReporter = std::function<void(const RelaySession& record, std::uint64_t seconds)>;

// Spawns the report on `executor` (the shared run time) with a fresh HTTP client.
StuckSessionReporter stuck_session_reporter(const boost::asio::any_io_executor& executor);

struct StateSyncServices {
  std::shared_ptr<Clock> clock = system_clock();
  StuckSessionReporter report;
  StateSyncLimits limits;
};

// The pass the state-sync thread runs each cycle; it keeps the memory between cycles.
WatchdogPass make_state_sync_pass(StateSyncServices services);

// One cycle over `state` with `memory` (what the pass does; tests drive it directly).
void run_state_sync_cycle(TranslateState& state, EventEmitter& events, StateSyncMemory& memory,
                          const StateSyncServices& services);

}  // namespace voxantra
