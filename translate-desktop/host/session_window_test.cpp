// Sessions run from the page in the shipped window, as a new user with a stored key meets them, against the fake
// relay and the fake live model: Start and Stop with the meters and the timer, settings across a restart, a
// minimised window through a minute of streaming, a silent first connection, a dropped connection, the close (also
// of a frozen page), the page's process dying mid-lesson, and a second start on the same profile.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "host/page_in_window.h"
#include "host/x11_toplevel.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ConnectionScript;
using testing::ServerStep;
using webdriver::PageInWindow;
namespace key = webdriver::key;

const char* const kClickStart = "document.querySelector('.start-btn').click();";
const char* const kTimer = "document.querySelector('.timer-value').textContent";
// Where the first wave dot's pulse stands, in ms.
const char* const kDotAt = "document.querySelector('.start-btn-wave-dot').getAnimations()[0].currentTime";

class SessionInWindow : public PageInWindow {
 protected:
  std::string engine_states() { return json::write_compact(json::Value(events_seen("engine-state"))); }

  // What a file of the test folder (a copy's log) holds.
  std::string file_text(const std::string& name) const {
    std::ifstream in(folder() + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Samples what the learner sees every 100 ms: the button's face, the timer, the output level on the button and
  // whether the input meter holds paint.
  void record_page() {
    execute(
        "window.__seen = [];"
        "const sample = () => {"
        "  const b = document.querySelector('.start-btn');"
        "  const c = document.querySelector('.waveform-track canvas');"
        "  let painted = 0;"
        "  if (c && c.width) { const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) painted++; }"
        "  window.__seen.push({face: b.classList.contains('stop') ? 'Stop' : 'Start',"
        "    timer: document.querySelector('.timer-value').textContent,"
        "    flow: parseFloat(b.style.getPropertyValue('--flow')) || 0, painted});"
        "};"
        "sample(); setInterval(sample, 100);");
  }

  // The page's configuration file as the back end saved it (null while there is none).
  json::Value saved_config() {
    for (const auto& e : fs::recursive_directory_iterator(folder() + "/home")) {
      if (e.path().filename() == "config.json" && e.path().parent_path().filename() == "Voxantra") {
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        if (auto parsed = json::parse(text.str())) return *parsed;
      }
    }
    return json::Value();
  }

  // Launches with a stored key and the tutor's greeting, and starts a lesson from the page; true once it streams.
  bool start_lesson() {
    live().add_connection(greeting_script(400));
    if (!launch()) return false;
    EXPECT_TRUE(wait_for_start_ready()) << log_text();
    execute(kClickStart);
    const bool streaming = wait_for_engine_state("Streaming", 60);
    EXPECT_TRUE(streaming) << engine_states() << log_text();
    return streaming;
  }

  int log_count(const std::string& needle) {
    const std::string log = log_text();
    int n = 0;
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }
};

// Start: "Connecting", then "Streaming" with the timer counting, the microphone meter painting and the tutor's
// speech lifting the button; Space interrupts without stopping; Stop: "Idle", the Start face and "00:00".
TEST_F(SessionInWindow, StartStreamsAndStopReturnsToIdle) {
  live().add_connection(greeting_script(3000));
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  record_page();
  execute(kClickStart);
  ASSERT_TRUE(wait_for_engine_state("Streaming", 60)) << engine_states() << log_text();
  EXPECT_TRUE(wait_for(std::string(kTimer) + " >= '00:03'", 30)) << text_of("return " + std::string(kTimer) + ";");
  EXPECT_TRUE(wait_for("window.__seen.some((s) => s.flow > 0)", 30)) << "the tutor's speech never lifted the button";
  EXPECT_TRUE(wait_for("window.__seen.some((s) => s.face === 'Stop' && s.painted > 0)", 30))
      << "the microphone meter stayed blank";
  // The running button's and the meter's endless animations move on the page's own slower clock: every one is
  // paused by it, and set on.
  EXPECT_TRUE(
      wait_for("(() => { const a = document.getAnimations()"
               "  .filter((x) => x.effect.getTiming().iterations === Infinity);"
               "  const names = a.map((x) => x.animationName);"
               "  return names.includes('start-ripple') && names.includes('mic-glow') &&"
               "    names.filter((n) => n === 'dot-pulse').length === 21 &&"
               "    a.every((x) => x.playState === 'paused'); })()",
               10))
      << text_of("return document.getAnimations().map((x) => x.animationName + ' ' + x.playState).join(', ');");
  execute(std::string("window.__dotAt = ") + kDotAt + ";");
  EXPECT_TRUE(wait_for(std::string(kDotAt) + " > window.__dotAt + 200", 10)) << "the wave dots stood still";

  // Space on the focused Stop face interrupts the tutor and never stops the session; the session timer goes on.
  const int cuts = log_count("AudioPlayer::interrupt: cutting audio");
  focus(".start-btn");
  press({key::kSpace});
  EXPECT_TRUE(wait_for_steady("document.querySelector('.start-btn.stop')", 2000, 10));
  EXPECT_EQ(engine_states().substr(engine_states().rfind(',') + 1), "\"Streaming\"]");
  EXPECT_EQ(log_count("AudioPlayer::interrupt: cutting audio"), cuts + 1);

  execute(kClickStart);
  ASSERT_TRUE(wait_for_engine_state("Idle", 60)) << engine_states();
  EXPECT_TRUE(wait_for(std::string(kTimer) + " === '00:00' && document.querySelector('.start-btn.start')", 10));
  const std::string states = engine_states();
  EXPECT_EQ(states.rfind(R"(["Connecting","Streaming")", 0), 0u) << states;
  // The faces in order: Start, then Stop for the whole session, then Start again.
  json::Value faces =
      execute("const f = window.__seen.map((s) => s.face); return f.filter((x, i) => i === 0 || x !== f[i - 1]);");
  EXPECT_EQ(json::write_compact(faces), R"(["Start","Stop","Start"])");
  EXPECT_EQ(relay().disconnects().size(), 1u);
  EXPECT_TRUE(leaked_lines().empty()) << leaked_lines().front();
}

// What the learner changes is saved once the changes settle (one save for a burst) and is what the next launch
// applies: the language, the playback speed (also pushed to the player), the theme and Options' auto-stop.
TEST_F(SessionInWindow, SettingsSurviveARestart) {
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  const int saves_before = log_count("save_config: ");

  focus(".speed-control input[type=range]");
  // The stored 0.35 shows as the slider's lowest 0.5; four steps up make 0.7.
  press({key::kArrowUp, key::kArrowUp, key::kArrowUp, key::kArrowUp});
  focus(".lang-dropdown-trigger");
  press({key::kEnter, "l", "a", "t", "v", key::kEnter});
  execute("document.querySelector('.theme-dropdown-trigger').click();");
  ASSERT_TRUE(wait_for("document.querySelector('.theme-dropdown-menu')", 10));
  execute(
      "[...document.querySelectorAll('.theme-dropdown-menu button')].find((b) => "
      "/Midnight/.test(b.textContent)).click();");

  // Options' auto-stop, chosen with the keyboard on the focused select.
  focus(".header-row .api-btn");
  press({key::kEnter});
  ASSERT_TRUE(wait_for("document.querySelector('#options-auto-stop')", 10));
  focus("#options-auto-stop");
  press({key::kArrowDown, key::kArrowDown});  // never → 1 min → 5 min
  EXPECT_TRUE(wait_for("document.querySelector('#options-auto-stop').value === '5'", 10))
      << text_of("return document.querySelector('#options-auto-stop').value;");
  press({key::kEscape});
  ASSERT_TRUE(wait_for("!document.querySelector('.options-dialog')", 10));

  ASSERT_TRUE(wait_for_steady("true", 1500, 5));
  json::Value config = saved_config();
  ASSERT_TRUE(config.is_object()) << "no config.json under " << folder();
  EXPECT_EQ(webdriver::member_text(config, "target_lang"), "\"lv\"");
  EXPECT_EQ(webdriver::member_text(config, "theme"), "\"midnight\"");
  EXPECT_NEAR(config.find("speed")->as_double(), 0.7, 1e-6);
  EXPECT_EQ(webdriver::member_text(config, "auto_stop_minutes"), "5");
  const int saves = log_count("save_config: ") - saves_before;
  EXPECT_GE(saves, 1);
  EXPECT_LE(saves, 4) << "seven changes in bursts, saved " << saves << " times";

  const std::size_t first_run = log_text().size();
  ASSERT_TRUE(relaunch());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  EXPECT_EQ(text_of("return document.querySelector('.lang-dropdown-name').textContent;"), "\"Latvian\"");
  EXPECT_EQ(text_of("return document.querySelector('.speed-control .stretch-value').textContent;"), "\"70%\"");
  EXPECT_EQ(text_of("return document.documentElement.getAttribute('data-theme');"), "\"midnight\"");
  execute("document.querySelector('.header-row .api-btn').click();");
  ASSERT_TRUE(wait_for("document.querySelector('#options-auto-stop')", 10));
  EXPECT_EQ(text_of("return document.querySelector('#options-auto-stop').value;"), "\"5\"");
  EXPECT_NE(log_text().find("AudioPlayer::set_speed -> 0.700", first_run), std::string::npos);
}

// Minimised for a minute while streaming: the page stays hidden, its timers keep a 2 s beat, and the back end's
// watchdog sees heartbeats and a moving timer (no emergency stop); restored, the session is still running.
TEST_F(SessionInWindow, MinimisedForAMinuteKeepsTheHeartbeat) {
  live().add_connection(greeting_script(500));
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  record_events("ui-desync");
  execute(kClickStart);
  ASSERT_TRUE(wait_for_engine_state("Streaming", 60)) << engine_states() << log_text();
  execute("window.__beats = []; setInterval(() => window.__beats.push(Date.now()), 2000);");

  auto hidden = x11::unmap_toplevels(app_pid());
  ASSERT_EQ(hidden.size(), 1u);
  ASSERT_TRUE(wait_for("document.visibilityState === 'hidden'", 10));
  execute(std::string("window.__dotAt = ") + kDotAt + ";");
  std::this_thread::sleep_for(60s);
  // Nothing moves in a hidden page.
  EXPECT_EQ(text_of(std::string("return ") + kDotAt + " - window.__dotAt;"), "0");
  json::Value beats = execute(
      "const b = window.__beats; const gaps = b.slice(1).map((t, i) => t - b[i]);"
      "const sorted = [...gaps].sort((x, y) => x - y);"
      "return {hidden: document.visibilityState, n: b.length, median: sorted[Math.floor(sorted.length / 2)],"
      "  max: Math.max(...gaps),"
      "  timer: document.querySelector('.timer-value').textContent};");
  x11::map_again(hidden);
  EXPECT_TRUE(wait_for(std::string(kDotAt) + " > window.__dotAt + 1000", 10))
      << "the wave dots stayed still once shown";

  EXPECT_EQ(webdriver::member_text(beats, "hidden"), "\"hidden\"") << json::write_compact(beats);
  // A 2 s beat (a loaded machine may stretch one gap, never towards the watchdog's 8 s).
  EXPECT_GE(beats.find("n")->as_double(), 25) << json::write_compact(beats);
  EXPECT_GE(beats.find("median")->as_double(), 1500) << json::write_compact(beats);
  EXPECT_LE(beats.find("median")->as_double(), 2500) << json::write_compact(beats);
  EXPECT_LT(beats.find("max")->as_double(), 5000) << json::write_compact(beats);
  EXPECT_GE(beats.find("timer")->as_string(), "00:50") << json::write_compact(beats);  // it kept moving
  EXPECT_TRUE(wait_for("document.visibilityState === 'visible'", 10));

  // Shown again: the running button's dots and the meter's glyph move in steps (each repaints them with their
  // glows), never more often than every 80 ms while the button's pulse stands still (50 ms while the level moves it)
  // and every 200 ms for the glyph; a loaded machine only makes steps rarer.
  json::Value steps = execute_async(
      "const done = arguments[arguments.length - 1];"
      "const dot = document.querySelector('.start-btn-wave-dot').getAnimations()[0];"
      "const glyph = document.getAnimations().find((a) => a.animationName === 'mic-glow');"
      "const seen = {dot: new Set(), glyph: new Set()};"
      "const began = performance.now();"
      "const look = setInterval(() => { seen.dot.add(dot.currentTime); seen.glyph.add(glyph.currentTime); }, 5);"
      "setTimeout(() => { clearInterval(look); done({span: performance.now() - began, dot: seen.dot.size,"
      "  glyph: seen.glyph.size, still: document.querySelector('.start-btn').hasAttribute('data-still')}); }, 2000);",
      30);
  const auto number = [&](const char* key) { return steps.find(key) ? steps.find(key)->as_double() : -1; };
  const double span = number("span");
  const double dot_ms = webdriver::member_text(steps, "still") == "true" ? 80 : 50;
  EXPECT_GE(span, 2000) << json::write_compact(steps);
  EXPECT_GE(number("dot"), 3) << json::write_compact(steps);
  EXPECT_LE(number("dot"), span / dot_ms + 1) << json::write_compact(steps);
  EXPECT_GE(number("glyph"), 2) << json::write_compact(steps);
  EXPECT_LE(number("glyph"), span / 200 + 1) << json::write_compact(steps);
  EXPECT_EQ(engine_states().substr(engine_states().rfind(',') + 1), "\"Streaming\"]") << engine_states();
  EXPECT_TRUE(events_seen("ui-desync").empty());
  EXPECT_EQ(relay().disconnects().size(), 0u);
  EXPECT_EQ(log_count("emergency stop"), 0) << log_text();
}

// A first live-model connection that is taken and never answered: the engine gives it up after its own limit and
// retries; the page leaves the retry to the engine (no second start, no "Already running"), its start-up guard
// stops nothing, the application never quits, and once the tutor speaks on the retried connection the session
// shows as running again.
TEST_F(SessionInWindow, ASilentFirstConnectionIsRetriedByTheEngineAlone) {
  ConnectionScript silent;
  silent.upgrade = ConnectionScript::Upgrade::Silent;
  live().add_connection(silent);
  live().add_connection(greeting_script(3000));
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  record_events("engine-error");
  execute(kClickStart);
  ASSERT_TRUE(wait_for("document.querySelector('.start-btn.stop')", 30)) << engine_states();
  ASSERT_TRUE(live().wait_for([](const auto& c) { return c.size() >= 2; }, 90s)) << log_text();
  EXPECT_TRUE(
      wait_for("document.querySelector('.start-btn.stop') && "
               "/Network error/.test(document.querySelector('.history-text-scroll').textContent)",
               60))
      << json::write_compact(json::Value(events_seen("engine-error")));
  ASSERT_TRUE(wait_for_steady("document.querySelector('.start-btn.stop')", 5000, 30));
  EXPECT_EQ(log_count("[START] Attempting to start"), 1) << log_text();
  EXPECT_EQ(text_of("return /Already running/.test(document.querySelector('.history-text-scroll').textContent);"),
            "false");
  EXPECT_EQ(engine_states(), R"(["Connecting","Streaming"])");
  EXPECT_TRUE(app_running());
}

// The live model drops the connection mid-session: the page starts again on its own and streams on the next one.
TEST_F(SessionInWindow, ADroppedConnectionReconnects) {
  ConnectionScript dropping = greeting_script(400);
  dropping.steps.push_back(ServerStep::pause(1500ms));
  dropping.steps.push_back(ServerStep::drop());
  live().add_connection(dropping);
  live().add_connection(greeting_script(400));
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  execute(kClickStart);
  ASSERT_TRUE(live().wait_for([](const auto& c) { return c.size() >= 2; }, 90s)) << engine_states() << log_text();
  EXPECT_TRUE(wait_for_engine_state("Streaming", 60)) << engine_states();
  EXPECT_TRUE(wait_for("document.querySelector('.start-btn.stop')", 10));
  EXPECT_EQ(live().connections().size(), 2u);
}

// The title bar's close during a session tells the relay the session ended and ends the application.
TEST_F(SessionInWindow, CloseDuringASessionEndsItAndTheApplication) {
  ASSERT_TRUE(start_lesson());
  execute("document.querySelector('.titlebar button[title=Close]').click();");
  auto code = exit_code(30s);
  ASSERT_TRUE(code.has_value()) << log_text();
  EXPECT_EQ(relay().disconnects().size(), 1u);
}

// A page stuck in a loop cannot answer the window manager's close: after a short wait the window closes as it would
// without the page's handler, the session is reported to the relay once and the application ends.
TEST_F(SessionInWindow, AFrozenPageStillLetsTheWindowClose) {
  ASSERT_TRUE(start_lesson());
  const auto windows = x11::toplevels_of(app_pid());
  ASSERT_EQ(windows.size(), 1u);

  const auto page_processes = webdriver::web_processes_of(app_pid());
  ASSERT_FALSE(page_processes.empty());
  execute("setTimeout(() => { for (;;) {} }, 0); return null;");
  // Frozen: a script no longer gets an answer. On a loaded machine the driver's next script can run before the
  // timer that starts the spin, so a few answers are allowed before the page must fall silent.
  bool frozen = false;
  for (int i = 0; i < 3 && !frozen; ++i) frozen = !execute("return 'answered';", 5).is_string();
  ASSERT_TRUE(frozen) << "the page still answers";
  x11::request_close(windows);
  auto code = exit_code(60s);
  ASSERT_TRUE(code.has_value()) << "the window stayed open\n" << log_text();
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(relay().disconnects().size(), 1u);
  EXPECT_EQ(log_count("did not answer the close request"), 1) << log_text();
  // The spinning page process went with the window.
  auto left = [&] {
    std::vector<pid_t> alive;
    for (pid_t pid : page_processes) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (std::getline(stat, line) && line.find("WebKitWebProces") != std::string::npos &&
          line.find(") Z ") == std::string::npos) {
        alive.push_back(pid);
      }
    }
    return alive;
  };
  for (int i = 0; i < 300 && !left().empty(); ++i) std::this_thread::sleep_for(100ms);
  const auto spinning = left();
  EXPECT_TRUE(spinning.empty()) << "the frozen page's process outlived the application";
  for (pid_t pid : spinning) ::kill(pid, SIGKILL);
}

// The page's process dies mid-lesson: the page that is loaded again shows the running lesson, its heartbeat agrees
// with the engine, so the lesson goes on and the watchdog stops nothing.
TEST_F(SessionInWindow, AfterThePagesProcessDiesThePageShowsTheRunningLesson) {
  ASSERT_TRUE(start_lesson());
  const auto pids = webdriver::web_processes_of(app_pid());
  ASSERT_FALSE(pids.empty());
  for (pid_t pid : pids) ::kill(pid, SIGKILL);

  // The test driver's session ends with the page's process, so the page is watched through the back end: the page
  // loaded again says (through the diagnostic log) that it shows the running session, and its heartbeats then keep
  // the watchdog quiet past its limits for a disagreeing page (4 s) and a stale one (8 s), looked at every 10 s.
  const std::string shown = "[UI] Engine Streaming when the page loaded: showing the running session";
  bool told = false;
  for (int i = 0; i < 900 && !told; ++i) {
    told = log_count(shown) == 1;
    if (!told) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(told) << log_text();
  const auto held_until = std::chrono::steady_clock::now() + 25s;
  while (std::chrono::steady_clock::now() < held_until && log_count("emergency stop") == 0 &&
         relay().disconnects().empty()) {
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(log_count("emergency stop"), 0) << log_text();
  EXPECT_EQ(relay().disconnects().size(), 0u);
  EXPECT_TRUE(app_running());
}

// Without a display to open, the application says so and ends with an error code instead of crashing.
TEST_F(SessionInWindow, WithoutADisplayTheApplicationSaysSoAndEnds) {
  const pid_t copy = start_copy({{"DISPLAY", ":4093"}}, "no-display.log");
  ASSERT_NE(copy, 0);
  auto code = copy_exit_code(copy, 60s);
  ASSERT_TRUE(code.has_value()) << "the application kept running without a display";
  EXPECT_EQ(*code, 1);
  const std::string said = file_text("no-display.log");
  EXPECT_NE(said.find("cannot open the display"), std::string::npos) << said;
}

// A second start on the same profile brings the running window to the front and ends at once; a start on another
// profile (another data folder) runs beside it.
TEST_F(SessionInWindow, ASecondStartOnTheProfileRaisesTheFirstAndEnds) {
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  const pid_t second = start_copy({}, "second.log");
  ASSERT_NE(second, 0);
  auto code = copy_exit_code(second, 60s);
  ASSERT_TRUE(code.has_value()) << "the second copy kept running on the same profile";
  EXPECT_EQ(*code, 0);
  const std::string said = file_text("second.log");
  EXPECT_NE(said.find("already running with this profile"), std::string::npos) << said;
  bool raised = false;
  for (int i = 0; i < 300 && !raised; ++i) {
    raised = log_count("Another start on this profile: raising the window") == 1;
    if (!raised) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(raised) << log_text();
  EXPECT_TRUE(app_running());

  const pid_t other = start_copy({{"XDG_DATA_HOME", folder() + "/home/other-data"}}, "other.log");
  ASSERT_NE(other, 0);
  bool shown = false;
  for (int i = 0; i < 600 && !shown && !copy_exit_code(other, 0ms); ++i) {
    shown = x11::toplevels_of(other).size() == 1;
    if (!shown) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(shown) << "a copy on another profile did not show its window";
}

}  // namespace
}  // namespace voxantra
