// The real window under the test services' Xvfb: the host runs its GTK loop on the test's main thread while the
// test body drives the page from a worker thread through the probe.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/startup.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "commands/router.h"
#include "host/testing/noop_host.h"
#include "host/web_host.h"
#include "host/webdriver_client.h"
#include "session_control/session_exit.h"
#include "shell/app.h"

extern char** environ;

namespace voxantra {
namespace {

namespace fs = std::filesystem;

// Records every violation from the very start of the page, before any page script runs.
constexpr const char* kViolationRecorder = R"JS(
window.__violations = [];
document.addEventListener("securitypolicyviolation", (e) => {
  window.__violations.push(e.effectiveDirective + " " + e.blockedURI);
});
)JS";

class CountingEmitter final : public EventEmitter {
 public:
  explicit CountingEmitter(std::shared_ptr<EventEmitter> inner) : inner_(std::move(inner)) {}
  bool emit(std::string_view event, json::Value payload) override {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::string(event) + ":" + json::write_compact(payload));
    }
    return inner_->emit(event, std::move(payload));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::shared_ptr<EventEmitter> inner_;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

// Calls of the test command `held`, answered when the test chooses.
class HeldCalls {
 public:
  void add(Responder respond) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(respond));
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // Answers the held calls [from, to) with `value`.
  void answer(std::size_t from, std::size_t to, const json::Value& value) {
    std::vector<Responder> chosen;
    {
      std::lock_guard lock(mutex_);
      chosen.assign(calls_.begin() + static_cast<std::ptrdiff_t>(from),
                    calls_.begin() + static_cast<std::ptrdiff_t>(to));
    }
    for (auto& respond : chosen) respond(value);
  }

 private:
  std::mutex mutex_;
  std::vector<Responder> calls_;
};

HeldCalls& held_calls() {
  static HeldCalls calls;
  return calls;
}

// What the page's restart (what its close-request handler asks for) does: end the process as in the application,
// or, so that a test goes on after it, nothing or destroying the window.
enum class Restart { EndsTheProcess, DoesNothing, DestroysTheWindow };
std::atomic<Restart>& page_restart() {
  static std::atomic<Restart> mode{Restart::EndsTheProcess};
  return mode;
}

// Test commands in front of the application's router: `host_echo` answers its `value` or fails with its `error`
// text; `answer_then_event` answers and at once emits an event; `held` waits for the test to answer it.
InvokeHandler test_handler() {
  return [](App& app, Invocation call, Responder respond) {
    if (call.command == "held") {
      held_calls().add(std::move(respond));
      return true;
    }
    if (call.command == "restart_app" && page_restart().load() != Restart::EndsTheProcess) {
      if (page_restart().load() == Restart::DestroysTheWindow && app.host) app.host->destroy_window();
      return true;  // never answered, as the application's restart
    }
    if (call.command == "host_echo") {
      if (const json::Value* error = call.args.find("error"); error && error->is_string()) {
        respond(make_err(error->as_string()));
      } else {
        const json::Value* value = call.args.find("value");
        respond(value ? *value : json::Value());
      }
      return true;
    }
    if (call.command == "answer_then_event") {
      respond(json::Value("answer"));
      app.events->emit("after-answer", json::Value("event"));
      return true;
    }
    if (call.command == "latin1_answer") {  // outside text in another encoding, with an event in the same batch
      respond(json::Value(std::string("caf\xE9")));
      app.events->emit("after-latin1", json::Value("event"));
      return true;
    }
    return invoke_handler(app, std::move(call), std::move(respond));
  };
}

// Records the addresses the page hands to the system, and does nothing else.
class RecordingHost final : public NoopHost {
 public:
  Status<std::string> open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return ok_unit();
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

// A file dialog that "chooses" a file whose name is Latin-1, not UTF-8.
class Latin1DialogHost final : public NoopHost {
 public:
  void open_dialog(FileDialogRequest, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::vector<std::string>{"/tmp/caf\xE9.txt"});
  }
  void save_dialog(FileDialogRequest, std::function<void(std::optional<std::string>)> done) override {
    done(std::string("/tmp/le\xE7on.html"));
  }
};

// The pids of the web processes started for this test process's windows.
std::vector<pid_t> our_web_processes() { return webdriver::web_processes_of(::getpid()); }

using Body = std::function<void(PageProbe&, App&)>;

struct RunResult {
  int status = -1;
  std::vector<std::string> events;
};

// Runs the host until its window closes; `body` runs on a worker thread once the page shell has rendered.
RunResult run_window(const fs::path& data_dir, const Body& body) {
  App app{TranslateState::create(AppConfig{}, std::nullopt), std::make_shared<NullEmitter>(), nullptr, nullptr};
  std::thread worker;
  WebHostOptions options;
  options.data_dir = data_dir;
  options.extra_scripts.push_back(kViolationRecorder);
  options.on_probe = [&](PageProbe& probe) {
    worker = std::thread([&probe, &app, &body] {
      for (int i = 0; i < 400; ++i) {
        auto ready = probe.run_script(
            "return document.readyState === 'complete' && !!window.__voxantra && !!document.querySelector('#root "
            ".app');");
        if (ready && *ready == "true") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      body(probe, app);
      probe.request_close();
    });
  };
  auto host = make_web_host(app, build_app_context(embedded_assets()), std::move(options), test_handler());
  auto counting = std::make_shared<CountingEmitter>(app.events);
  app.events = counting;
  RunResult result;
  result.status = host->run(app, HostHooks{setup_app, on_window_event});
  worker.join();
  if (app.watchdog) stop_state_sync(*app.watchdog);
  result.events = counting->seen();
  return result;
}

std::string script(PageProbe& probe, const std::string& body) {
  auto r = probe.run_script(body);
  EXPECT_TRUE(r) << body << ": " << (r ? "" : r.error());
  return r ? *r : std::string();
}

// Registers a close-request handler that refuses (window.__offClose() removes it), asks the window to close and
// answers how often the handler ran.
std::string refused_close(PageProbe& probe) {
  script(probe,
         "window.__closeAsked = 0; window.__offClose = __voxantra.window.onCloseRequested((e) => {"
         "  window.__closeAsked++; e.preventDefault(); }); return null;");
  script(probe, "return null;");  // the registration has reached the host
  probe.request_close();
  return script(probe,
                "for (let i = 0; i < 500 && !window.__closeAsked; i++) {"
                "  await new Promise((r) => setTimeout(r, 10)); }"
                "return window.__closeAsked;");
}

bool spawn_and_wait(std::vector<std::string> argv) {
  std::vector<char*> args;
  args.reserve(argv.size());
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / ("voxantra-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

class HostWindow : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window tests run under the test services' Xvfb";
    // The page answers every close request with a restart, which in the application ends the process with code 0: a
    // test would then count as passed with the rest of it never run. Here the restart closes the window instead,
    // unless the test chooses otherwise.
    page_restart().store(Restart::DestroysTheWindow);
  }
};

TEST_F(HostWindow, PageRunsUnderItsPolicyAndTalksThroughTheBridge) {
  std::optional<PhysicalPosition> shown_at;
  page_restart().store(Restart::DoesNothing);  // the close request in the middle leaves the window open
  RunResult run = run_window(fresh_dir("page"), [&](PageProbe& probe, App& app) {
    shown_at = probe.position_when_shown();

    // Loaded from the embedded table: script ran, stylesheet and formula fonts came through the app scheme.
    EXPECT_EQ(script(probe, "return location.origin + location.pathname;"), "\"voxantra://localhost/index.html\"");
    EXPECT_EQ(script(probe, "return window.__violations;"), "[]");
    EXPECT_EQ(script(probe,
                     "await document.fonts.load('20px KaTeX_Main'); return document.fonts.check('20px "
                     "KaTeX_Main');"),
              "true");
    // Served in the stored theme, here the settings' default "classic", whose backdrop is white.
    EXPECT_EQ(script(probe, "return document.documentElement.dataset.theme;"), "\"classic\"");
    EXPECT_EQ(script(probe, "return getComputedStyle(document.body).backgroundColor;"), "\"rgb(255, 255, 255)\"");

    // Inline style attributes apply (formula layout depends on them): no nonce switches 'unsafe-inline' off.
    EXPECT_EQ(script(probe,
                     "const d = document.createElement('div'); d.setAttribute('style', 'height:37px');"
                     "document.body.appendChild(d); const h = d.offsetHeight; d.remove(); return h;"),
              "37");

    // An inline script and a fetch to a host outside connect-src are blocked.
    EXPECT_EQ(script(probe,
                     "const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                     "document.head.appendChild(s); return typeof window.__inline;"),
              "\"undefined\"");
    EXPECT_EQ(script(probe,
                     "try { await fetch('https://blocked.example.invalid/x'); return 'fetched'; }"
                     "catch (e) { return 'blocked'; }"),
              "\"blocked\"");
    auto violations = script(probe, "await new Promise((r) => setTimeout(r, 0)); return window.__violations;");
    EXPECT_NE(violations.find("script-src"), std::string::npos) << violations;
    EXPECT_NE(violations.find("connect-src https://blocked.example.invalid"), std::string::npos) << violations;

    // invoke: a value, an error text, an unknown command, a refused host operation.
    EXPECT_EQ(script(probe, "return await __voxantra.invoke('host_echo', {value: {a: [1, 'x</script>']}});"),
              R"({"a":[1,"x</script>"]})");
    EXPECT_EQ(script(probe,
                     "try { await __voxantra.invoke('host_echo', {error: 'Failed to write: full'}); }"
                     "catch (e) { return e; }"),
              "\"Failed to write: full\"");
    EXPECT_EQ(script(probe, "try { await __voxantra.invoke('nope'); } catch (e) { return e; }"),
              "\"Command nope not found\"");
    EXPECT_EQ(script(probe, "try { await __voxantra.host('window.start_dragging'); } catch (e) { return e; }"),
              "\"window.start_dragging not allowed: the window \\\"main\\\" has no permission for it\"");

    // An event sent right after an answer arrives after it.
    EXPECT_EQ(script(probe,
                     "const order = [];"
                     "const seen = new Promise((r) => __voxantra.listen('after-answer', (e) => {"
                     "  order.push(e.payload); r(); }));"
                     "order.push(await __voxantra.invoke('answer_then_event'));"
                     "await seen; return order;"),
              R"(["answer","event"])");

    // Permission requests are denied.
    EXPECT_EQ(script(probe, "return await Notification.requestPermission();"), "\"denied\"");
    EXPECT_EQ(script(probe,
                     "return await new Promise((r) => navigator.geolocation.getCurrentPosition("
                     "() => r('granted'), (e) => r(e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code)));"),
              "\"denied\"");

    // Window queries are granted, showing is not; a close request goes to the page's handler while it has one.
    EXPECT_EQ(script(probe, "return [await __voxantra.window.isFullscreen(), await __voxantra.window.isMaximized()];"),
              "[false,false]");
    EXPECT_EQ(script(probe, "try { await __voxantra.window.show(); } catch (e) { return e; }"),
              "\"window.show not allowed: the window \\\"main\\\" has no permission for it\"");
    EXPECT_EQ(refused_close(probe), "1");
    script(probe, "window.__offClose(); return null;");
    page_restart().store(Restart::DestroysTheWindow);  // the next close request goes through

    // Links: target="_blank" to http(s), mailto or tel opens outside; a plain link is refused here and opened outside
    // too; other schemes go nowhere. Recorded instead of launched.
    auto links = std::make_shared<RecordingHost>();
    auto window_ops = app.host;
    app.host = links;
    script(probe,
           "for (const [href, target] of [['https://example.com/blank', '_blank'], ['ftp://example.com/f', '_blank'],"
           "    ['https://example.com/self', ''], ['mailto:a@example.com', '_blank']]) {"
           "  const a = document.createElement('a'); a.href = href; if (target) a.target = target;"
           "  document.body.appendChild(a); a.click(); a.remove();"
           "  await new Promise((r) => setTimeout(r, 50));"
           "} return null;");
    EXPECT_EQ(script(probe, "return location.origin;"), "\"voxantra://localhost\"");
    EXPECT_EQ(links->opened(), (std::vector<std::string>{"https://example.com/blank", "https://example.com/self",
                                                         "mailto:a@example.com"}));
    app.host = window_ops;

    // Navigation stays on our own origin.
    script(probe, "location.href = 'https://example.invalid/'; return null;");
    script(probe, "await new Promise((r) => setTimeout(r, 200)); return null;");
    EXPECT_EQ(script(probe, "return location.origin;"), "\"voxantra://localhost\"");

    // Screenshot of the real window, kept with the build.
    script(probe,
           "document.documentElement.dataset.theme = 'luxury';"
           "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;");
    fs::create_directories(VOX_ARTIFACT_DIR);
    EXPECT_TRUE(spawn_and_wait({"import", "-window", "root", std::string(VOX_ARTIFACT_DIR) + "/host_window.png"}));

    // Closing while a (fake) session runs.
    app.state.engine_state.set(EngineState::streaming());
  });
  EXPECT_EQ(run.status, 0);  // the window closed and the loop ended
  ASSERT_TRUE(shown_at);
  // Xvfb's screen is 1280 x 800; the window is 486 x 929: right edge minus 20, top edge.
  EXPECT_EQ(*shown_at, (PhysicalPosition{774, 0}));
  std::vector<std::string> engine_events;
  for (const auto& e : run.events) {
    if (e.starts_with("engine-state:")) engine_events.push_back(e);
  }
  EXPECT_EQ(engine_events, std::vector<std::string>{"engine-state:\"Idle\""});
}

// A close request goes to the page first: a page that refuses it keeps its window and its lesson. The lesson ends
// when the window really goes.
TEST_F(HostWindow, ACloseThePageRefusesLeavesTheLessonRunning) {
  page_restart().store(Restart::DoesNothing);  // the page's own handler then refuses the close too
  RunResult run = run_window(fresh_dir("refused"), [&](PageProbe& probe, App& app) {
    // The lesson here is the engine's state alone, which the page does not show: the state-sync watchdog would end it.
    if (app.watchdog) stop_state_sync(*app.watchdog);
    app.state.engine_state.set(EngineState::streaming());
    EXPECT_EQ(refused_close(probe), "1");
    script(probe, "return null;");  // the refusal has reached the host
    EXPECT_EQ(app.state.engine_state.get(), EngineState::streaming());
    script(probe, "window.__offClose(); return null;");
    page_restart().store(Restart::DestroysTheWindow);  // the next close request goes through
  });
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> engine_events;
  for (const auto& e : run.events) {
    if (e.starts_with("engine-state:")) engine_events.push_back(e);
  }
  EXPECT_EQ(engine_events, std::vector<std::string>{"engine-state:\"Idle\""});
}

// Odd input at the bridge: every call is answered, nothing else of the batch is lost.
TEST_F(HostWindow, OddBytesAndOddArgumentsAreAnsweredThroughTheRealBridge) {
  run_window(fresh_dir("odd"), [&](PageProbe& probe, App& app) {
    // Each call races a timer: a lost answer shows as "no answer" instead of hanging the test.
    const std::string answered =
        "const answered = (p) => Promise.race([p.then((v) => ['ok', v], (e) => ['error', typeof e]),"
        "  new Promise((r) => setTimeout(() => r(['no answer']), 5000))]);";

    // An answer with bytes that are not UTF-8, and the event queued behind it in the same batch.
    EXPECT_EQ(
        script(probe, answered + "const seen = new Promise((r) => __voxantra.listen('after-latin1',"
                                 "  (e) => r(e.payload)));"
                                 "const a = await answered(__voxantra.invoke('latin1_answer'));"
                                 "return [a, await Promise.race([seen, new Promise((r) => setTimeout(() => r('lost'),"
                                 " 5000))])];"),
        "[[\"ok\",\"caf\uFFFD\"],\"event\"]");

    // File names in Latin-1 from the native dialogs.
    auto window_ops = app.host;
    app.host = std::make_shared<Latin1DialogHost>();
    EXPECT_EQ(script(probe, answered + "return [await answered(__voxantra.dialog.open({})),"
                                       " await answered(__voxantra.dialog.save({}))];"),
              R"([["ok","file:///tmp/caf%E9.txt"],["ok","file:///tmp/le%E7on.html"]])");
    app.host = window_ops;

    // A text cut inside an emoji, and an argument nested far deeper than the reader allows.
    EXPECT_EQ(script(probe, answered + "return await answered(__voxantra.invoke('host_echo', {value: 'a\\ud800b'}));"),
              "[\"ok\",\"a\uFFFDb\"]");
    EXPECT_EQ(script(probe, answered + "let v = 1; for (let i = 0; i < 10000; i++) v = [v];"
                                       "return await answered(__voxantra.invoke('host_echo', {value: v}));"),
              R"(["error","string"])");
    // The bridge still works afterwards.
    EXPECT_EQ(script(probe, answered + "return await answered(__voxantra.invoke('host_echo', {value: 2}));"),
              R"(["ok",2])");
  });
}

// A page loaded again numbers its calls from 1 again: the answers to the earlier load's calls, still running when
// the page came back, settle none of the new load's calls, whatever their numbers.
TEST_F(HostWindow, AnswersToTheEarlierPageLoadSettleNoCallOfTheNewOne) {
  constexpr std::size_t kCalls = 300;
  page_restart().store(Restart::DestroysTheWindow);  // the test's own checks come after the window has closed
  RunResult run = run_window(fresh_dir("reload"), [&](PageProbe& probe, App&) {
    auto wait_for = [&](const std::string& condition) {
      for (int i = 0; i < 400; ++i) {
        auto r = probe.run_script("return !!(" + condition + ");");
        if (r && *r == "true") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      return false;
    };
    const std::size_t before = held_calls().size();
    script(probe, "window.__earlier = true; for (let i = 0; i < " + std::to_string(kCalls) +
                      "; i++) __voxantra.invoke('held'); return null;");
    for (int i = 0; i < 400 && held_calls().size() < before + kCalls; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(held_calls().size(), before + kCalls);
    (void)probe.run_script("setTimeout(() => location.reload(), 0); return null;");
    ASSERT_TRUE(
        wait_for("!window.__earlier && document.readyState === 'complete' && window.__voxantra && "
                 "document.querySelector('#root .app')"));
    script(probe, "window.__got = []; for (let i = 0; i < " + std::to_string(kCalls) +
                      "; i++) __voxantra.invoke('held').then((v) => window.__got.push(v),"
                      " () => window.__got.push('error')); return null;");
    for (int i = 0; i < 400 && held_calls().size() < before + 2 * kCalls; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(held_calls().size(), before + 2 * kCalls);
    held_calls().answer(before, before + kCalls, json::Value("earlier"));
    held_calls().answer(before + kCalls, before + 2 * kCalls, json::Value("new"));
    ASSERT_TRUE(wait_for("window.__got.length === " + std::to_string(kCalls)));
    EXPECT_EQ(script(probe, "return window.__got.filter((v) => v !== 'new').length;"), "0");
  });
  EXPECT_EQ(run.status, 0);
}

// The page's process dies while the page holds a close-request handler that would keep the window open: nothing
// of the page can answer the close request any more, so it closes the window.
TEST_F(HostWindow, TheWindowClosesAfterThePagesProcessDied) {
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished.load()) {
      ADD_FAILURE() << "the window did not close";
      std::_Exit(1);
    }
  });
  RunResult run = run_window(fresh_dir("crash"), [&](PageProbe& probe, App&) {
    script(probe, "__voxantra.window.onCloseRequested((e) => e.preventDefault()); return null;");
    script(probe, "return null;");  // the registration has reached the host
    const auto pids = our_web_processes();
    ASSERT_FALSE(pids.empty());
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    // The host loads the page again, and the page may register its close handler again; a second death soon after
    // is a crash loop: no more reloads, and the close must still close the window.
    // The page answers again once its new process is up; while the reload runs a script may fail, and on a busy
    // machine the reload takes seconds (the second death must still come within the host's crash-loop window).
    bool answered = false;
    for (int i = 0; i < 80 && !answered; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto r = probe.run_script("return null;");
      answered = r && *r == "null";
    }
    ASSERT_TRUE(answered) << "the page did not come back after its process died";
    std::vector<pid_t> again;
    for (pid_t pid : our_web_processes()) {
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) again.push_back(pid);
    }
    for (pid_t pid : again) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  finished.store(true);
  watchdog.join();
  EXPECT_EQ(run.status, 0);
}

TEST_F(HostWindow, WebStorageSurvivesARestart) {
  fs::path data = fresh_dir("storage");
  run_window(data, [](PageProbe& probe, App&) {
    EXPECT_EQ(script(probe, "localStorage.setItem('kyvelmora.fullMode', 'kept'); return null;"), "null");
  });
  // Written to disk under the data folder, not only kept by the first page's process (the network process writes
  // it on its own schedule, later on a busy machine).
  auto written = [&] {
    std::error_code ec;
    return fs::exists(data / "localstorage", ec) && !fs::is_empty(data / "localstorage", ec) && !ec;
  };
  for (int i = 0; i < 100 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(written());
  run_window(data, [](PageProbe& probe, App&) {
    EXPECT_EQ(script(probe, "return localStorage.getItem('kyvelmora.fullMode');"), "\"kept\"");
  });
}

TEST(WebDataDir, LivesUnderXdgDataHome) {
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::string keep = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(default_web_data_dir(), fs::path("/srv/data/Voxantra/webview"));
  if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TEST_F(HostWindow, RestartAppEndsTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        page_restart().store(Restart::EndsTheProcess);
        run_window(fresh_dir("restart"), [](PageProbe& probe, App&) {
          // The process ends while the script runs: there is no answer to look at.
          (void)probe.run_script("__voxantra.invoke('restart_app'); return null;");
          std::this_thread::sleep_for(std::chrono::seconds(10));
        });
        std::_Exit(3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace voxantra
