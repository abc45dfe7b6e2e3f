#include "session_control/state_sync_watchdog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <mutex>
#include <utility>

#include "base/log.h"
#include "session/relay_client.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

using Action = StateSyncAction;

// What a repair carries out after the locks are released.
struct Repair {
  Action action;
  std::optional<StopFlag> input_stop;
  std::optional<AudioPlayerPtr> player;
  std::optional<RelaySession> record;
  bool report_now = false;
  bool reported = false;
};

// The engine state and lifecycle; the page's heartbeat cells (three text copies) only for a cycle that reaches the
// UI check, so that the cycles in between cost a few locks.
StateSyncView view_of(TranslateState& s, const StateSyncMemory& memory, Clock::time_point now,
                      const StateSyncLimits& limits) {
  StateSyncView v;
  v.engine = s.engine_state.get().kind;
  v.lifecycle = s.session->lifecycle();
  if (!ui_check_due(v, memory, now, limits)) return v;
  v.last_heartbeat_at = s.last_heartbeat_at.get();
  v.ui_state = s.ui_state.get();
  v.ui_session_time = s.ui_session_time.get();
  v.session_time_changed_at = s.session_time_changed_at.get();
  return v;
}

}  // namespace

StuckSessionReporter stuck_session_reporter(const boost::asio::any_io_executor& executor) {
  return [executor](const RelaySession& record, std::uint64_t seconds) {
    boost::asio::co_spawn(executor,
                          report_stuck_session(make_http_client(), record.base_url + "/v1/disconnect",
                                               record.bearer_key, record.session_id, seconds),
                          boost::asio::detached);
  };
}

void run_state_sync_cycle(TranslateState& state, EventEmitter& events, StateSyncMemory& memory,
                          const StateSyncServices& services) {
  // At rest, and neither the engine state nor the lifecycle written since: nothing to decide, and nothing taken.
  const StateSyncMemory::RestMark marks{state.engine_state.writes(), state.session->lifecycle_changes()};
  if (memory.rest && memory.rest->engine_writes == marks.engine_writes &&
      memory.rest->lifecycle_changes == marks.lifecycle_changes) {
    return;
  }
  memory.rest.reset();
  Repair repair;
  {
    // Engine state and lifecycle are read, and repaired, together with the transitions of start and stop. The write
    // counts above were read before them: a write since shows as a later count at the next cycle.
    std::lock_guard transition(state.session->transition_mutex());
    const auto now = services.clock->now();
    const StateSyncView view = view_of(state, memory, now, services.limits);
    repair.action = state_sync_step(view, memory, now, services.limits);
    if (repair.action.kind == Action::Kind::None) {
      if (at_rest(view, memory)) memory.rest = marks;
      return;
    }
    // Every repair ends the session as force_stop does (flags stay raised), so nothing resumes after Idle.
    state.session->force_stop();
    repair.input_stop = state.engine_stop_flag.get();
    repair.player = state.audio_player.get();
    if (repair.action.kind == Action::Kind::EmergencyStop) {
      repair.record = std::exchange(*state.relay_session.lock(), std::nullopt);
      repair.report_now = repair.record && claim_disconnect_report(*state.disconnect_reported);
      repair.reported = repair.record.has_value() || state.disconnect_reported->load();
    }
    state.engine_state.set(EngineState::idle());
  }
  VOX_LOG_WARN(logging::target::kStateSync, "{}", repair.action.log);
  if (repair.input_stop) (*repair.input_stop)->store(true);
  if (repair.player) (*repair.player)->stop();
  if (repair.report_now && services.report) {
    const auto elapsed = services.clock->now() - repair.record->started_at;
    const auto seconds = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
    VOX_LOG_TRACE(logging::target::kStateSync, "[WATCHDOG] Reporting stuck session {} ({}s) to server",
                  repair.record->session_id, seconds);
    services.report(*repair.record, seconds);
  }
  (void)events.emit(page_events::kEngineState.name, json::Value("Idle"));
  if (repair.action.kind == Action::Kind::EmergencyStop) {
    json::Value payload = json::object();
    payload.add("reported", repair.reported);
    (void)events.emit(page_events::kUiDesync.name, std::move(payload));
  }
}

WatchdogPass make_state_sync_pass(StateSyncServices services) {
  auto memory = std::make_shared<StateSyncMemory>();
  return [memory, services = std::move(services)](TranslateState& state, EventEmitter& events) {
    run_state_sync_cycle(state, events, *memory, services);
  };
}

}  // namespace voxantra
