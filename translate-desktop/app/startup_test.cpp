/*
 * Checks start-up and shutdown without a real window or sound device. Functions that end the
 * process run as death tests, and the others run against recording fakes that turn calls and
 * events into strings to compare with expected lists. Tests that start a watchdog also stop it
 * before the objects it uses go out of scope. The log folder test changes process-wide environment
 * variables.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "audio/player/fake_output.h"
#include "session_control/session_exit.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;

// `restart_app` has to end the process itself; a call that returned would fail the death test.
TEST(LibDeathTest, RestartAppExitsZero) { EXPECT_EXIT(restart_app(), ::testing::ExitedWithCode(0), ""); }

// Checks both the exit code and that the builder's own error text reaches standard error.
TEST(LibDeathTest, FailingContextBuilderExits101) {
  EXPECT_EXIT(run_context_builder([] { return Status<std::string>(make_err(std::string("no window table"))); }),
              ::testing::ExitedWithCode(101), "no window table");
}

TEST(Lib, ContextBuilderRunsOnABigStack) {
  bool ran = false;
  run_context_builder([&] {
    volatile char big[6 * 1024 * 1024];  // would overflow the default 8 MiB main stack only barely; a 2 MiB one at once
    // Writing both ends touches the whole span of the 6 MiB array, and `volatile` keeps the
    // compiler from dropping the writes.
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
    return Status<std::string>(ok_unit());
  });
  // Reading `ran` without a lock is sound because the builder thread has finished by the time the
  // call returns.
  EXPECT_TRUE(ran);
}

TEST(Lib, EnsureLogDirFollowsAppDataThenXdgThenTemp) {
  auto root = fs::path(::testing::TempDir()) / "ensure_log_dir";
  // Folders left by an earlier run would let the checks below pass without anything being created.
  fs::remove_all(root);
  const char* saved_appdata = std::getenv("APPDATA");
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied into strings because the `setenv` calls below may invalidate the pointers that `getenv`
  // returned.
  std::string keep_appdata = saved_appdata ? saved_appdata : "";
  std::string keep_xdg = saved_xdg ? saved_xdg : "";

  ::setenv("APPDATA", (root / "appdata").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  ensure_log_dir();
  EXPECT_TRUE(fs::is_directory(root / "appdata" / "ky-velmora"));
  // Only the first usable variable counts. This also proves that the XDG folder found further down
  // came from the second call.
  EXPECT_FALSE(fs::exists(root / "xdg" / "ky-velmora"));

  ::setenv("APPDATA", "\xFF\xFE", 1);  // not valid Unicode: the next variable is tried
  ensure_log_dir();
  EXPECT_TRUE(fs::is_directory(root / "xdg" / "ky-velmora"));

  ::unsetenv("APPDATA");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  fs::create_directories(root / "tmp");
  ensure_log_dir();
  EXPECT_TRUE(fs::is_directory(root / "tmp" / "ky-velmora"));
  EXPECT_FALSE(fs::exists(root / "tmp" / "ky-velmora" / "voxantra.log"));  // only the folder

  // The old pointers serve only as null checks here; the text comes from the copies. A variable
  // that was unset at the start stays unset.
  if (saved_appdata) ::setenv("APPDATA", keep_appdata.c_str(), 1);
  if (saved_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  ::unsetenv("TMPDIR");
}

TEST(Lib, WatchdogStartsAndStopsOnce) {
  auto state = TranslateState::create(AppConfig{}, std::nullopt);
  std::atomic<int> passes{0};
  auto handle = start_state_sync(std::make_shared<NullEmitter>(), state,
                                 [&](TranslateState&, EventEmitter&) { passes.fetch_add(1); });
  while (passes.load() == 0) std::this_thread::yield();
  // The pass refers to the local `passes`, so the watchdog must be stopped before this test
  // returns. The spin above guarantees that at least one pass has run.
  stop_state_sync(*handle);
  int after = passes.load();
  stop_state_sync(*handle);  // second call returns at once
  EXPECT_EQ(passes.load(), after);
}

// Stands in for the main window: the test sets the sizes it reports, and `calls` keeps the order
// in which it was moved, shown and focused.
class RecordingWindow final : public AppWindow {
 public:
  std::optional<PhysicalSize> monitor;
  std::optional<PhysicalSize> outer;
  std::vector<std::string> calls;
  std::optional<PhysicalSize> monitor_size() override { return monitor; }
  std::optional<PhysicalSize> outer_size() override { return outer; }
  void set_position(PhysicalPosition p) override {
    calls.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void show() override { calls.push_back("show"); }
  void set_focus() override { calls.push_back("focus"); }
};

// Keeps each event as name and payload, such as "engine-state:Idle"; a payload that is not a
// string is recorded as "?".
class RecordingEmitter final : public EventEmitter {
 public:
  // `setup_app` hands the emitter to the watchdog, whose passes may emit from another thread.
  std::mutex mutex;
  std::vector<std::string> events;
  bool emit(std::string_view event, json::Value payload) override {
    std::lock_guard lock(mutex);
    events.push_back(std::string(event) + ":" + (payload.is_string() ? payload.as_string() : "?"));
    return true;
  }
};

App test_app(std::optional<AudioPlayerPtr> player = std::nullopt) {
  return App{TranslateState::create(AppConfig{}, std::move(player)), std::make_shared<RecordingEmitter>(), nullptr,
             nullptr};
}

TEST(SetupApp, PlacesThenShowsThenFocuses) {
  struct Case {
    std::optional<PhysicalSize> monitor, outer;
    std::vector<std::string> calls;
  };
  // A 486 wide window at x 1414 ends at 1900, leaving 20 pixels to the right edge of 1920. Of the
  // 151 spare pixels in height, 75 go above it and 76 below. The position 1500,140 fits a 400 by
  // 800 fallback size with the same gap and centring.
  for (const Case& c : std::vector<Case>{
           {PhysicalSize{1920, 1080}, PhysicalSize{486, 929}, {"move 1414,75", "show", "focus"}},
           {PhysicalSize{1920, 1080}, std::nullopt, {"move 1500,140", "show", "focus"}},  // size unreadable
           {std::nullopt, PhysicalSize{486, 929}, {"show", "focus"}},                     // no monitor: not moved
       }) {
    App app = test_app();
    RecordingWindow window;
    window.monitor = c.monitor;
    window.outer = c.outer;
    setup_app(app, &window);
    EXPECT_EQ(window.calls, c.calls);
    ASSERT_TRUE(app.watchdog);
    stop_state_sync(*app.watchdog);
  }
}

// A null window must neither crash the hook nor keep the watchdog from starting.
TEST(SetupApp, WithoutAMainWindowOnlyStartsTheWatchdog) {
  App app = test_app();
  setup_app(app, nullptr);
  ASSERT_TRUE(app.watchdog);
  stop_state_sync(*app.watchdog);
}

// Sends each engine state through an unrelated event, a close request and a destroy, then compares
// everything a cancel touches: events, engine state, volume, stop flag and session lifecycle.
TEST(OnWindowEvent, CancelsARunningSessionOnceAndNeverOtherwise) {
  using Kind = EngineState::Kind;
  struct Case {
    EngineState state;
    bool cancels;
  };
  for (const Case& c : std::vector<Case>{{EngineState::connecting(), true},
                                         {EngineState::streaming(), true},
                                         {EngineState::stopping(), true},
                                         {EngineState::idle(), false},
                                         {EngineState::failed("no mic"), false},
                                         {EngineState::finished(), false}}) {
    auto created = AudioPlayer::create(std::make_shared<testing::FakeOutputHost>());
    ASSERT_TRUE(created);
    AudioPlayerPtr player = std::move(created).value();
    App app = test_app(player);
    player->set_volume(0.7f);  // a stop resets the volume to its start value
    // The cast is valid because `test_app` builds its emitter as a `RecordingEmitter`.
    auto& events = static_cast<RecordingEmitter&>(*app.events);
    auto stop_flag = make_stop_flag();
    app.state.engine_stop_flag.set(stop_flag);
    app.state.engine_state.set(c.state);
    // The session is taken in the idle, failed and finished cases too, so the last check can show
    // that closing the window does not release it there.
    ASSERT_TRUE(app.state.session->acquire());

    // An unrelated event must leave even a streaming engine alone.
    on_window_event(app, WindowEvent::Other);
    EXPECT_EQ(app.state.engine_state.get(), c.state);
    on_window_event(app, WindowEvent::CloseRequested);
    on_window_event(app, WindowEvent::Destroyed);  // finds Idle after a cancel

    std::vector<std::string> expected_events;
    // One event is expected although two closing events were sent, since the second finds nothing
    // left to cancel.
    if (c.cancels) expected_events.push_back("engine-state:Idle");
    EXPECT_EQ(events.events, expected_events) << c.state.name();
    EXPECT_EQ(app.state.engine_state.get().kind, c.cancels ? Kind::Idle : c.state.kind);
    EXPECT_EQ(app.state.engine_state.get(), c.cancels ? EngineState::idle() : c.state);
    EXPECT_EQ(player->volume(), c.cancels ? AudioPlayer::kStartVolume : 0.7f);
    EXPECT_EQ(stop_flag->load(), c.cancels);
    EXPECT_EQ(app.state.session->lifecycle().kind,
              c.cancels ? SessionLifecycle::Kind::Idle : SessionLifecycle::Kind::Running);
  }
}

}  // namespace
}  // namespace voxantra
