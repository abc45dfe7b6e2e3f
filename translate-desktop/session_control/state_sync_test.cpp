/*
 * Checks the state-sync repair at three levels, then the report that tells the relay a session has
 * ended before the process exits. The step tests pass a hand-made view, a memory and a time to the
 * pure step, so no thread or real clock takes part. The cycle tests run the same step through a
 * real application state, where a manual clock moves only between cycles and a recording emitter
 * keeps what the page was told. The remaining tests use a fake relay or real threads. The memory
 * carries over from one cycle to the next, so a case that must start fresh needs a new one.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <functional>
#include <future>
#include <utility>

#include "engine/testing/engine_fakes.h"
#include "session/testing/fake_relay.h"
#include "session_control/session_exit.h"
#include "session_control/state_sync_watchdog.h"
#include "shell/app.h"

namespace voxantra {
namespace {

using namespace std::chrono_literals;
using ActionKind = StateSyncAction::Kind;
using EK = EngineState::Kind;
using testing::PageEvent;

const SessionLifecycle kIdle = SessionLifecycle::idle();
const SessionLifecycle kStreaming = SessionLifecycle::running(RunningPhase::Streaming);
const SessionLifecycle kConnecting = SessionLifecycle::running(RunningPhase::Connecting);
const SessionLifecycle kStopping = SessionLifecycle::stopping();

// Runs cycles 200 ms apart from t0 until `until`, with the view given; answers the actions that were not None,
// each with the time it came at.
struct Cycles {
  // The time is the offset from t0, not the absolute time, so a case can compare it directly with
  // a threshold such as 10 s.
  std::vector<std::pair<Clock::duration, StateSyncAction>> actions;
};

// One hour after the clock's epoch, so that the tests can go back as far as t0() - 1h without a
// time point before the epoch.
Clock::time_point t0() { return Clock::time_point(std::chrono::hours(1)); }

// The end is inclusive: `until` of 0 s runs one cycle, and 10 s runs 51, the last exactly at the
// threshold. The view stays as given even after an action, as nothing here carries a repair out,
// so later cycles may act again and callers look at the first action only.
Cycles cycles(const StateSyncView& view, Clock::duration until, StateSyncMemory& memory) {
  Cycles run;
  for (Clock::duration t{0}; t <= until; t += 200ms) {
    StateSyncAction a = state_sync_step(view, memory, t0() + t);
    if (a.kind != ActionKind::None) run.actions.emplace_back(t, std::move(a));
  }
  return run;
}

// The page is given the healthy state text "Streaming", while heartbeat and timer stay unset. A
// case that reaches the UI check therefore fails only through the cell it changes itself.
StateSyncView view(EK engine, SessionLifecycle lifecycle) {
  StateSyncView v;
  v.engine = engine;
  v.lifecycle = lifecycle;
  v.ui_state = "Streaming";
  return v;
}

// Each limit is tested on both sides with cycles 200 ms apart. Stopping must still be left alone
// at 9.8 s and be forced to Idle at 10.0 s, so a limit counts as reached when the time equals it.
// A disagreement is noted by the cycle at 0 ms and acted on by the one at 200 ms.
TEST(StateSyncStep, EngineStateThresholds) {
  struct Case {
    const char* name;
    StateSyncView view;
    Clock::duration until;
    // Empty means that no cycle of the whole run may act; `kind` and `log` are then not looked at.
    std::optional<Clock::duration> acts_at;  // the first action's time
    ActionKind kind;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"Stopping for 9.8 s", view(EK::Stopping, kStopping), 9800ms, std::nullopt, ActionKind::None, ""},
      {"Stopping for 10 s", view(EK::Stopping, kStopping), 10s, 10s, ActionKind::ForceIdle,
       "[state-sync] stuck in Stopping for 10.0s — forcing Idle"},
      {"Connecting for 14.8 s", view(EK::Connecting, kConnecting), 14800ms, std::nullopt, ActionKind::None, ""},
      {"Connecting for 15 s", view(EK::Connecting, kConnecting), 15s, 15s, ActionKind::Cancel,
       "[state-sync] stuck in Connecting for 15.0s — cancelling"},
      {"Connecting with an Idle lifecycle", view(EK::Connecting, kIdle), 15s, 15s, ActionKind::Cancel,
       "[state-sync] stuck in Connecting for 15.0s — cancelling"},
      {"Error", view(EK::Error, kIdle), 0s, 0s, ActionKind::Cancel, "[state-sync] engine=Error — cancelling"},
      {"Streaming with an Idle lifecycle, seen twice", view(EK::Streaming, kIdle), 1s, 200ms, ActionKind::Cancel,
       "[state-sync] desync: engine=Streaming but lifecycle=Idle — cancelling"},
      {"Idle with a running lifecycle, seen twice", view(EK::Idle, kStreaming), 1s, 200ms, ActionKind::Cancel,
       "[state-sync] desync: engine=Idle but lifecycle=Running(Streaming) — cancelling"},
      {"Idle with Stopping", view(EK::Idle, kStopping), 30s, std::nullopt, ActionKind::None, ""},
      {"Streaming with Stopping", view(EK::Streaming, kStopping), 30s, std::nullopt, ActionKind::None, ""},
      {"nothing running", view(EK::Idle, kIdle), 30s, std::nullopt, ActionKind::None, ""},
      {"Finished", view(EK::Finished, kIdle), 30s, std::nullopt, ActionKind::None, ""},
  };
  for (const auto& c : cases) {
    StateSyncMemory memory;
    Cycles run = cycles(c.view, c.until, memory);
    if (!c.acts_at) {
      // The text after << is evaluated only when the expectation fails, which is when the list has
      // a first element to print.
      EXPECT_TRUE(run.actions.empty()) << c.name << ": " << run.actions.front().second.log;
      continue;
    }
    // An assertion, not an expectation: the lines below call front(), which needs at least one
    // action.
    ASSERT_FALSE(run.actions.empty()) << c.name;
    EXPECT_EQ(run.actions.front().first, *c.acts_at) << c.name;
    EXPECT_EQ(run.actions.front().second.kind, c.kind) << c.name;
    EXPECT_EQ(run.actions.front().second.log, c.log) << c.name;
  }
}

// Both page cells are bad here, the state text and a heartbeat an hour old, so a check that ran
// would have something to report. The proof is the memory: a cycle that reaches the UI check
// stamps last_ui_check, and after 30 s it is still empty.
TEST(StateSyncStep, StreamingWithStoppingRunsNoUiCheck) {
  StateSyncMemory memory;
  StateSyncView v = view(EK::Streaming, kStopping);
  v.ui_state = "Idle";
  v.last_heartbeat_at = t0() - 1h;
  (void)cycles(v, 30s, memory);
  EXPECT_FALSE(memory.last_ui_check.has_value());
}

// The watchdog copies the page's heartbeat cells only for the cycles that reach the UI check: one that reached it
// without them would see an empty UI state (a mismatch) and stop a healthy session.
TEST(StateSyncStep, ThePageCellsAreReadForEveryCycleThatChecksThePage) {
  // No check yet, then ages around the 10 s interval: 9.9 s is still too early and 10 s is due. No
  // age is zero, because a check at t0 would then write back the value already there and could not
  // be told from no check.
  const std::optional<Clock::duration> last_checks[] = {std::nullopt, 1s, 9900ms, 10s, 1h};
  for (EK engine : {EK::Idle, EK::Connecting, EK::Streaming, EK::Stopping, EK::Error, EK::Finished}) {
    for (const SessionLifecycle& lifecycle : {kIdle, kConnecting, kStreaming, kStopping}) {
      for (const auto& ago : last_checks) {
        StateSyncMemory memory;
        if (ago) memory.last_ui_check = t0() - *ago;
        const StateSyncView v = view(engine, lifecycle);
        // Asked before the step runs, since the step itself moves last_ui_check and would change
        // the answer.
        const bool due = ui_check_due(v, memory, t0());
        const auto before = memory.last_ui_check;
        (void)state_sync_step(v, memory, t0());
        // The stamp in the memory shows whether the step really reached the check, and it must
        // match the prediction in both directions. A prediction of false for a cycle that checks
        // would hand it empty cells; the opposite would only cost needless copies.
        EXPECT_EQ(due, memory.last_ui_check != before)
            << "engine " << static_cast<int>(engine) << ", " << lifecycle_text(lifecycle) << ", last check "
            << (ago ? std::chrono::duration<double>(*ago).count() : -1.0) << " s ago";
      }
    }
  }
}

// The agreeing cycle in the middle has to clear the disagreement noted by the first one. If it
// stayed set, the third cycle would count as the second sighting and cancel a session that is only
// starting.
TEST(StateSyncStep, AContradictionSeenOnceIsLeftAlone) {
  StateSyncMemory memory;
  EXPECT_EQ(state_sync_step(view(EK::Idle, kConnecting), memory, t0()).kind, ActionKind::None);
  EXPECT_EQ(state_sync_step(view(EK::Connecting, kConnecting), memory, t0() + 200ms).kind, ActionKind::None);
  EXPECT_EQ(state_sync_step(view(EK::Idle, kConnecting), memory, t0() + 400ms).kind, ActionKind::None);
}

// Three checks are made 10 s apart, each with a view built anew for its time. A stale heartbeat or
// a frozen timer stops the session at the first check that sees it, while a wrong state text must
// be seen by two checks in a row.
TEST(StateSyncStep, UiChecks) {
  struct Case {
    const char* name;
    std::function<void(StateSyncView&, Clock::time_point now)> at_check;  // the view at each check
    int stops_at_check;                                                   // 0: never (within three checks)
    std::string log;
  };
  // Makes a case whose heartbeat has the same age at each check, however far the time has moved
  // on.
  auto heartbeat_age = [](Clock::duration age) {
    return [age](StateSyncView& v, Clock::time_point now) { v.last_heartbeat_at = now - age; };
  };
  // Counts the calls of the alternating case, which holds it by reference. Check 1 reads "Idle",
  // check 2 "Streaming" and check 3 "Idle", so the matching text in between must restart the
  // mismatch.
  int round = 0;
  const std::vector<Case> cases = {
      {"fresh heartbeat", heartbeat_age(7900ms), 0, ""},
      {"stale heartbeat", heartbeat_age(8s), 1,
       "[state-sync] UI heartbeat stale (8.0s) while session running — emergency stop"},
      {"no heartbeat yet", [](StateSyncView& v, Clock::time_point) { v.last_heartbeat_at.reset(); }, 0, ""},
      {"Idle twice", [](StateSyncView& v, Clock::time_point) { v.ui_state = "Idle"; }, 2,
       "[state-sync] UI reports state 'Idle' but backend session is Running(Streaming) — emergency stop"},
      {"Idle, then Streaming, then Idle",
       [&round](StateSyncView& v, Clock::time_point) { v.ui_state = (round++ % 2 == 0) ? "Idle" : "Streaming"; }, 0,
       ""},
      {"other letter case", [](StateSyncView& v, Clock::time_point) { v.ui_state = "streaming"; }, 2,
       "[state-sync] UI reports state 'streaming' but backend session is Running(Streaming) — emergency stop"},
      {"a blank around", [](StateSyncView& v, Clock::time_point) { v.ui_state = " Stopping"; }, 2,
       "[state-sync] UI reports state ' Stopping' but backend session is Running(Streaming) — emergency stop"},
      {"empty state text", [](StateSyncView& v, Clock::time_point) { v.ui_state.clear(); }, 2,
       "[state-sync] UI reports state '' but backend session is Running(Streaming) — emergency stop"},
      {"timer moving",
       [](StateSyncView& v, Clock::time_point now) {
         v.ui_session_time = "00:10";
         // Just below the 12 s limit; the next case sits exactly on it and is stopped.
         v.session_time_changed_at = now - 11900ms;
       },
       0, ""},
      {"timer frozen",
       [](StateSyncView& v, Clock::time_point now) {
         v.ui_session_time = "03:07";
         v.session_time_changed_at = now - 12s;
       },
       1, "[state-sync] UI timer frozen at '03:07' for 12.0s while session runs — emergency stop"},
      {"empty timer text never frozen",
       [](StateSyncView& v, Clock::time_point now) {
         v.ui_session_time.clear();
         v.session_time_changed_at = now - 1h;
       },
       0, ""},
  };
  for (const auto& c : cases) {
    round = 0;
    StateSyncMemory memory;
    int stopped_at = 0;
    std::string log;
    for (int check = 1; check <= 3 && stopped_at == 0; ++check) {
      // Checks fall at 0, 10 and 20 s. A mismatch first seen at 0 s has lasted 10 s at the second
      // check, beyond the 4 s limit, which is why those cases expect a stop at check 2.
      const auto now = t0() + (check - 1) * 10s;
      StateSyncView v = view(EK::Streaming, kStreaming);
      c.at_check(v, now);
      StateSyncAction a = state_sync_step(v, memory, now);
      if (a.kind == ActionKind::EmergencyStop) {
        stopped_at = check;
        log = a.log;
      }
      // Cycles between checks look at nothing of the page.
      StateSyncView between = view(EK::Streaming, kStreaming);
      // Both cells would be alarming if they were read, but 5 s after a check the next one is not
      // yet due.
      between.ui_state = "Idle";
      between.last_heartbeat_at = now - 1h;
      EXPECT_EQ(state_sync_step(between, memory, now + 5s).kind, ActionKind::None) << c.name;
    }
    EXPECT_EQ(stopped_at, c.stops_at_check) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

// The watchdog's cycle over a real application state.
class StateSyncCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    state.session = std::make_shared<Session>(clock);
    services.clock = clock;
    services.report = [this](const RelaySession& r, std::uint64_t seconds) {
      reports.push_back(r.session_id + " " + std::to_string(seconds) + "s " + r.base_url);
    };
    state.engine_stop_flag.set(input_stop);
  }

  // The clock moves after each cycle, the last included. cycle_for(9800ms) runs 50 cycles and
  // leaves the clock 10 s further on, so the first cycle of the next call sees exactly 10.0 s.
  void cycle_for(Clock::duration d) {
    for (Clock::duration t{0}; t <= d; t += 200ms) {
      run_state_sync_cycle(state, *page, memory, services);
      clock->advance(200ms);
    }
  }

  // Puts session, engine state and page in agreement, with a heartbeat of this moment, so that a
  // test has to break just the one thing it is about.
  void streaming() {
    ASSERT_TRUE(state.session->acquire());
    state.session->mark_streaming();
    state.engine_state.set(EngineState::streaming());
    state.ui_state.set("Streaming");
    state.last_heartbeat_at.set(clock->now());
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  std::shared_ptr<testing::RecordingEmitter> page = std::make_shared<testing::RecordingEmitter>();
  StateSyncMemory memory;
  StateSyncServices services;
  StopFlag input_stop = make_stop_flag();
  std::vector<std::string> reports;
};

// The first cycle notes when Stopping began, and the first one of the second call finds it 10.0 s
// old. The later cycles of that call find the state repaired, so the page hears Idle once.
TEST_F(StateSyncCycle, AStuckStopEndsLikeAForceStopAndSilencesTheInput) {
  ASSERT_TRUE(state.session->acquire());
  ASSERT_TRUE(state.session->begin_stop());  // the stop's join never returns
  state.engine_state.set(EngineState::stopping());
  cycle_for(9800ms);
  EXPECT_TRUE(page->events().empty());
  cycle_for(1s);
  EXPECT_EQ(page->events(), (std::vector<PageEvent>{{"engine-state", "\"Idle\""}}));
  EXPECT_EQ(state.engine_state.get(), EngineState::idle());
  EXPECT_EQ(state.session->lifecycle(), kIdle);
  EXPECT_EQ(state.session->current_id(), 3u);            // acquire, begin_stop, the repair
  EXPECT_TRUE(state.session->live_stop_flag()->load());  // never lowered: nothing may resume
  EXPECT_TRUE(input_stop->load());
  // Forcing Idle leaves the relay record alone; only an emergency stop takes it and reports.
  EXPECT_TRUE(reports.empty());
}

TEST_F(StateSyncCycle, AFrozenPageStopsTheSessionAndTellsTheRelayOnce) {
  streaming();
  state.relay_session.set(RelaySession{"relay-9", "user-key", "https://relay.example", clock->now()});
  // The session's start lies 30 s back from here, which gives the 30 s in the report; the
  // heartbeat is then set to exactly the 8 s limit.
  clock->advance(30s);
  state.last_heartbeat_at.set(clock->now() - 8s);
  // A single cycle is enough, because a memory without an earlier check makes the UI check due at
  // once.
  cycle_for(0s);
  EXPECT_EQ(reports, (std::vector<std::string>{"relay-9 30s https://relay.example"}));
  EXPECT_EQ(page->events(),
            (std::vector<PageEvent>{{"engine-state", "\"Idle\""}, {"ui-desync", R"({"reported":true})"}}));
  EXPECT_FALSE(state.relay_session.get().has_value());
  EXPECT_TRUE(state.disconnect_reported->load());
  EXPECT_TRUE(input_stop->load());
  EXPECT_EQ(state.session->lifecycle(), kIdle);
  // The heartbeat is still stale, but engine state and lifecycle are now Idle, so the page's cells
  // are not consulted and no second report or event follows.
  cycle_for(20s);  // nothing more to do
  EXPECT_EQ(page->events().size(), 2u);
  EXPECT_EQ(reports.size(), 1u);
}

// The payload is true when a relay record was found or the report had already been claimed. A
// record whose report was claimed before therefore gives true without another request.
TEST_F(StateSyncCycle, ReportedSaysWhetherTheRelayWasTold) {
  struct Case {
    const char* name;
    bool record;
    bool already_reported;
    std::size_t reports;
    const char* payload;
  };
  for (const Case& c : std::vector<Case>{{"told now", true, false, 1, R"({"reported":true})"},
                                         {"told before", true, true, 0, R"({"reported":true})"},
                                         {"session end told it", false, true, 0, R"({"reported":true})"},
                                         {"nothing to tell", false, false, 0, R"({"reported":false})"}}) {
    SetUp();
    page = std::make_shared<testing::RecordingEmitter>();
    // The old memory belongs to the previous case's state. Its rest mark compares write counts,
    // and a new state could reach the same counts and have its cycles skipped; an old check time
    // would also shift the next check.
    memory = StateSyncMemory();
    reports.clear();
    state = TranslateState::create(AppConfig{}, std::nullopt);
    state.session = std::make_shared<Session>(clock);
    streaming();
    if (c.record) state.relay_session.set(RelaySession{"s", "k", "https://r", clock->now()});
    state.disconnect_reported->store(c.already_reported);
    state.ui_state.set("Idle");
    // The check at 0 s notes the mismatch, and the one at 10 s, the last cycle of the run, stops
    // the session. The heartbeat is 10 s old by then and past its own limit, so the test looks at
    // the payload and not at the reason.
    cycle_for(10s);
    EXPECT_EQ(reports.size(), c.reports) << c.name;
    ASSERT_EQ(page->count("ui-desync"), 1u) << c.name;
    EXPECT_EQ(page->events().back(), (PageEvent{"ui-desync", c.payload})) << c.name;
  }
}

TEST_F(StateSyncCycle, AStartingSessionIsNotCancelled) {
  // The start command's transition: acquire, then Connecting, under the transition lock. Cycles that run meanwhile
  // see either the old state or the new one, never half of it.
  std::atomic<bool> done{false};
  // Each half of the loop changes lifecycle and engine state under one hold of the lock. With the
  // lock released between the two writes, a cycle could read an Idle engine with a running
  // lifecycle, and two such readings in a row would cancel the session.
  std::thread starts([&] {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard t(state.session->transition_mutex());
        ASSERT_TRUE(state.session->acquire(std::chrono::nanoseconds(0)));
        state.engine_state.set(EngineState::connecting());
      }
      {
        std::lock_guard t(state.session->transition_mutex());
        state.session->begin_stop();
        state.session->set_idle();
        state.engine_state.set(EngineState::idle());
      }
    }
    done = true;
  });
  while (!done) run_state_sync_cycle(state, *page, memory, services);
  starts.join();
  // Each repair sends an "engine-state" event, so none means that no cycle intervened. The manual
  // clock stands still during this test, which rules out the 15 s limit for Connecting as a cause.
  EXPECT_EQ(page->count("engine-state"), 0u);
}

// A clock that counts how often it is read: a cycle that reads it has looked at the state.
class CountingClock final : public Clock {
 public:
  time_point now() const override {
    ++reads;
    return inner.now();
  }
  std::chrono::system_clock::time_point wall_now() const override { return inner.wall_now(); }
  ManualClock inner;
  mutable std::atomic<int> reads{0};
};

TEST_F(StateSyncCycle, AtRestACycleTakesNothingUntilTheStateIsWritten) {
  // Only the watchdog gets this clock. The session keeps the manual one, so its own readings
  // cannot disturb the count.
  auto counting = std::make_shared<CountingClock>();
  services.clock = counting;
  // Each way the state can leave rest, and what the cycles after it do.
  struct Case {
    const char* name;
    std::function<void(TranslateState&)> write;
    std::size_t idle_events;  // "engine-state" Idle events the repair sends
  };
  const std::vector<Case> cases = {
      {"the engine fails", [](TranslateState& s) { s.engine_state.set(EngineState::failed("no mic")); }, 1},
      {"the engine state written in place",
       [](TranslateState& s) { *s.engine_state.lock() = EngineState::failed("x"); }, 1},
      {"a session is admitted behind the engine's back", [](TranslateState& s) { ASSERT_TRUE(s.session->acquire()); },
       1},
      {"a session starts",
       [](TranslateState& s) {
         ASSERT_TRUE(s.session->acquire());
         s.engine_state.set(EngineState::connecting());
       },
       0},
  };
  for (const auto& c : cases) {
    memory = StateSyncMemory();
    state = TranslateState::create(AppConfig{}, std::nullopt);
    state.session = std::make_shared<Session>(clock);
    page = std::make_shared<testing::RecordingEmitter>();
    // The first cycle looks, finds nothing to do and sets the rest mark; the other two already
    // return early. The count taken next is therefore the one that must not grow.
    for (int i = 0; i < 3; ++i) run_state_sync_cycle(state, *page, memory, services);
    const int looked = counting->reads.load();
    for (int i = 0; i < 50; ++i) run_state_sync_cycle(state, *page, memory, services);
    (void)state.engine_state.get();  // reading writes nothing
    (void)state.session->lifecycle();
    run_state_sync_cycle(state, *page, memory, services);
    EXPECT_EQ(counting->reads.load(), looked) << c.name << ": a cycle at rest read the clock";

    c.write(state);
    // A failed engine is repaired by the first cycle, but a session admitted while the engine is
    // Idle needs two, as a disagreement must be seen twice. The third shows that the repair is not
    // repeated.
    for (int i = 0; i < 3; ++i) run_state_sync_cycle(state, *page, memory, services);
    EXPECT_GT(counting->reads.load(), looked) << c.name;
    EXPECT_EQ(page->count("engine-state"), c.idle_events) << c.name;
  }
}

TEST(StuckSessionReport, ReachesTheRelay) {
  testing::FakeHttpsOptions plain;
  plain.tls = false;
  testing::FakeRelay relay(plain);
  boost::asio::io_context io;
  // The reporter only queues the request on the executor; nothing is sent until run(), which
  // returns once the request is finished and no work remains. The record's start time can stay
  // empty, since the 42 seconds are passed separately.
  stuck_session_reporter(io.get_executor())(RelaySession{"relay-5", "user-key", relay.base_url(), {}}, 42);
  io.run();
  auto sent = relay.disconnects();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"reason":"ui_stuck","seconds":42,"session_id":"relay-5"})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer user-key");
}

TEST(StateSyncThread, AStopWakesThePause) {
  auto state = TranslateState::create(AppConfig{}, std::nullopt);
  std::atomic<int> passes{0};
  auto handle = start_state_sync(
      std::make_shared<NullEmitter>(), state, [&](TranslateState&, EventEmitter&) { ++passes; }, std::chrono::hours(1));
  while (passes.load() == 0) std::this_thread::yield();
  // The stop runs on a thread of its own so that the test can put a limit on how long it waits for
  // it.
  auto stopped = std::async(std::launch::async, [&] { stop_state_sync(*handle); });
  EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);  // not an hour
  EXPECT_EQ(passes.load(), 1);
}

}  // namespace
}  // namespace voxantra

namespace voxantra {
namespace {

using testing::HttpReply;

testing::FakeHttpsOptions plain_http() {
  testing::FakeHttpsOptions plain;
  plain.tls = false;
  return plain;
}

// A reply that keeps the request open. The relay still lists the request as received, so a test
// can count it without an answer.
HttpReply never_answered() {
  HttpReply hang;
  hang.hang = true;
  return hang;
}

TEST(SessionEndBeforeExit, AClosingWindowTellsTheRelayOnceWithinTheLimit) {
  testing::FakeRelay relay(plain_http());
  relay.queue_disconnect(HttpReply::json(200, "{}"));
  relay.queue_disconnect(never_answered());

  App app{TranslateState::create(AppConfig{}, std::nullopt), std::make_shared<testing::RecordingEmitter>(), nullptr,
          nullptr};
  // Makes the application look as if a session had been streaming for 61 s, the number expected in
  // the report. The reported flag is lowered each time because the previous session's report
  // raised it, and a report that is already claimed is not sent again.
  auto run_session = [&](std::string id) {
    ASSERT_TRUE(app.state.session->acquire());
    app.state.engine_state.set(EngineState::streaming());
    app.state.disconnect_reported->store(false);
    app.state.relay_session.set(RelaySession{std::move(id), "user-key", relay.base_url(),
                                             std::chrono::steady_clock::now() - std::chrono::seconds(61)});
  };
  run_session("relay-1");
  on_window_event(app, WindowEvent::CloseRequested);
  on_window_event(app, WindowEvent::Destroyed);  // the session is gone: nothing more
  // The window events do not wait for the relay, so the request may still be on its way; counting
  // before this call could find none.
  await_session_end_reports();
  auto sent = relay.disconnects();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"seconds":61,"session_id":"relay-1"})");
  EXPECT_FALSE(app.state.relay_session.get().has_value());

  // A relay that never answers holds the close for the limit only.
  run_session("relay-2");
  const auto started = std::chrono::steady_clock::now();
  report_session_end_before_exit(app.state, make_http_client(), std::chrono::milliseconds(300));
  // Far above the 300 ms limit to allow for a slow machine, yet low enough to show that the
  // unanswered request does not hold the close.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(relay.disconnects().size(), 2u);

  // Already told by the session's own end: nothing is sent.
  app.state.session->force_stop();
  run_session("relay-3");
  app.state.disconnect_reported->store(true);
  report_session_end_before_exit(app.state);
  EXPECT_EQ(relay.disconnects().size(), 2u);
}

// The window's thread ends the lesson and goes on: the relay's report runs beside it, and the process waits for that
// report before it ends. The relay here never answers, so a report on the window's thread would still hold it.
TEST(SessionEndBeforeExit, TheWindowsThreadNeverWaitsForTheRelay) {
  testing::FakeRelay relay(plain_http());
  relay.queue_disconnect(never_answered());
  App app{TranslateState::create(AppConfig{}, std::nullopt), std::make_shared<testing::RecordingEmitter>(), nullptr,
          nullptr};
  ASSERT_TRUE(app.state.session->acquire());
  app.state.engine_state.set(EngineState::streaming());
  app.state.relay_session.set(RelaySession{"relay-1", "user-key", relay.base_url(), std::chrono::steady_clock::now()});

  on_window_event(app, WindowEvent::CloseRequested);
  EXPECT_EQ(app.state.engine_state.get(), EngineState::idle());  // the lesson has ended
  // The record is cleared when its report ends. Finding it here, with the engine already Idle,
  // shows that the call returned while the request was still open.
  EXPECT_TRUE(app.state.relay_session.get().has_value()) << "the window's thread waited for the relay";

  await_session_end_reports();  // within the report's limit
  EXPECT_EQ(relay.disconnects().size(), 1u);
  EXPECT_FALSE(app.state.relay_session.get().has_value());
}

// The window's close and the page's restart end the process together: the one that finds the session already being
// reported returns only when that report has been answered, so its exit cannot cut the report off.
TEST(SessionEndBeforeExit, ASecondCallerWaitsForTheReportInFlight) {
  testing::FakeHttpsOptions plain;
  plain.tls = false;
  testing::FakeRelay relay(plain);
  HttpReply slow = HttpReply::json(200, "{}");
  slow.delay_before_head = std::chrono::milliseconds(400);
  relay.queue_disconnect(slow);
  App app{TranslateState::create(AppConfig{}, std::nullopt), std::make_shared<testing::RecordingEmitter>(), nullptr,
          nullptr};
  // The record alone is enough for a report; no session is acquired and the engine state stays as
  // created.
  app.state.relay_session.set(RelaySession{"relay-1", "user-key", relay.base_url(), std::chrono::steady_clock::now()});

  std::thread first([&] { report_session_end_before_exit(app.state); });
  while (!app.state.disconnect_reported->load()) std::this_thread::yield();  // the first has claimed the report
  // Taken only after the first caller has claimed the report, so part of the 400 ms may already
  // have passed. The check below therefore asks for 300 ms.
  const auto asked = std::chrono::steady_clock::now();
  report_session_end_before_exit(app.state);
  const auto waited = std::chrono::steady_clock::now() - asked;
  first.join();
  // The relay answers 400 ms after the request: returning sooner means the report was still on its way.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // Both callers have returned by now, and between them they made a single request.
  EXPECT_EQ(relay.disconnects().size(), 1u);
  EXPECT_FALSE(app.state.relay_session.get().has_value());
}

}  // namespace
}  // namespace voxantra
