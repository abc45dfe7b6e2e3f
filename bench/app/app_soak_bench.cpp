// The shipped application over a long lesson and at rest, against the in-tree fakes (run by hand, under the test
// services: source scripts/services.sh; vox_services_start; then build/bench/app/app_soak_bench).
//
// Soak: one session at real-time pace (the test run's sine microphone; the model speaks 3 s every 15 s, with
// a transcription and a resumption update each turn) for VOX_SOAK_MINUTES (30). Prints the resident memory of
// the application at 1, 10 and 30 minutes (at 1/30, 1/3 and the end of a shorter run), the player's dry
// arrivals, the CPU of the state-sync thread and `RATIO rss_growth_30min` (RSS at the end / RSS at 1 minute).
//
// Idle: the application as a user starts it (VOX_IDLE_KEY_GATE=1: a first run, at the key gate with the Options
// dialog open), at rest with its page for VOX_IDLE_SECONDS (60), against a bare WebKitGTK window showing a page in
// the same display: CPU and proportional memory of each process tree. Prints
// `RATIO idle_cpu_vs_bare_webkit` and `RATIO idle_pss_vs_bare_webkit`, and both again against a bare window whose
// small script makes the page's fixed calls (`..._same_calls`).
//
// SilentLesson: a lesson of VOX_LESSON_SECONDS (60) in which neither the learner (a silent microphone) nor the model
// says anything: the engine thread's and the engine side's CPU in % of a core, the cores of the application with its
// web process (`silent_lesson_engine_cpu_pct`, `silent_lesson_engine_side_cpu_pct`, `lesson_cpu_cores`).
//
// StartupPaint: from starting the process until its window shows its settled first picture, the application (main
// screen, key stored) against the bare window, both spawned straight, VOX_STARTUP_RUNS (3) starts each
// (`startup_paint_vs_bare_paint`, medians).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json_writer.h"
#include "testing/app_under_test.h"

// Last: Xlib defines plain macro names (None, Status, Bool).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace voxantra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Resident memory in KiB.
long rss_kib(pid_t pid) {
  std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// utime + stime of a /proc stat text, in clock ticks.
long long cpu_ticks_of_stat(const std::string& stat) {
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// `root` and every process below it.
std::vector<pid_t> tree_pids(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string stat = read_text(e.path() / "stat");
    if (stat.rfind(')') == std::string::npos) continue;
    parent[std::atoi(name.c_str())] = webdriver::parent_in_stat(stat);
  }
  std::vector<pid_t> out;
  for (const auto& [pid, ignored] : parent) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

// CPU ticks of `root` and every process below it.
long long tree_cpu_ticks(pid_t root) {
  long long sum = 0;
  for (pid_t pid : tree_pids(root)) sum += cpu_ticks_of_stat(read_text("/proc/" + std::to_string(pid) + "/stat"));
  return sum;
}

// Proportional set size of one process, in KiB (shared pages counted in shares).
long pss_kib(pid_t pid) {
  std::istringstream rollup(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Pss:")) return std::atol(line.c_str() + 4);
  }
  return 0;
}

// The same of `root` and every process below it; `parts` (when given) gets "name KiB" of each.
long tree_pss_kib(pid_t root, std::string* parts = nullptr) {
  long sum = 0;
  for (pid_t pid : tree_pids(root)) {
    const long kib = pss_kib(pid);
    sum += kib;
    if (parts) {
      std::string comm = read_text("/proc/" + std::to_string(pid) + "/comm");
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      *parts += (parts->empty() ? "" : ", ") + comm + " " + std::to_string(kib);
    }
  }
  return sum;
}

// The /proc task folders of the application's threads named `name`.
std::vector<fs::path> threads_named(pid_t pid, const std::string& name) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string comm = read_text(e.path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) out.push_back(e.path());
  }
  return out;
}

// CPU ticks of the application's thread named `name`.
long long thread_cpu_ticks(pid_t pid, const std::string& name) {
  long long sum = 0;
  for (const auto& task : threads_named(pid, name)) sum += cpu_ticks_of_stat(read_text(task / "stat"));
  return sum;
}

// The run time (ns) and the times switched in (each a wake-up) that the scheduler counts for the threads named `name`
// (exact, where the clock-tick figures of `stat` charge a thread that wakes briefly at a tick with the whole tick).
struct SchedStat {
  long long run_ns = 0;
  long long slices = 0;
};
SchedStat thread_schedstat(pid_t pid, const std::string& name) {
  SchedStat sum;
  for (const auto& task : threads_named(pid, name)) {
    std::istringstream sched(read_text(task / "schedstat"));
    long long run = 0, wait = 0, slices = 0;
    sched >> run >> wait >> slices;
    sum.run_ns += run;
    sum.slices += slices;
  }
  return sum;
}

double thread_cpu_s(pid_t pid, const std::string& name) {
  return static_cast<double>(thread_schedstat(pid, name).run_ns) / 1e9;
}

long long thread_wakes(pid_t pid, const std::string& name) { return thread_schedstat(pid, name).slices; }

double ticks_to_s(long long t) { return static_cast<double>(t) / static_cast<double>(::sysconf(_SC_CLK_TCK)); }

std::vector<std::uint8_t> speech(int ms) {
  std::vector<std::uint8_t> pcm;
  for (int i = 0; i < 24 * ms; ++i) {
    auto s = static_cast<std::int16_t>(std::lround(6000.0 * std::sin(2 * M_PI * 220.0 * i / 24000.0)));
    pcm.push_back(static_cast<std::uint8_t>(s & 0xff));
    pcm.push_back(static_cast<std::uint8_t>((s >> 8) & 0xff));
  }
  return pcm;
}

class WindowPictures;

class AppBench : public AppUnderTest {
 protected:
  // Starts the application as a user does (straight, not under the driver, logging at its default level) and waits
  // until its window's picture has not changed for 3 s; false, with a test failure, when it showed no window.
  // `key_stored` false: a first run, whose window shows the key gate with the Options dialog over it.
  bool launch_plain_until_settled(WindowPictures& screen, bool key_stored = true);
};

TEST_F(AppBench, Soak) {
  const int minutes = env_int("VOX_SOAK_MINUTES", 30);
  ConnectionScript lesson;
  const auto pcm = speech(100);
  for (int turn = 0; turn < minutes * 4 + 4; ++turn) {
    lesson.steps.push_back(ServerStep::output_transcription("Let us go on with the next sentence."));
    for (int piece = 0; piece < 30; ++piece) {
      lesson.steps.push_back(ServerStep::model_audio(pcm));
      lesson.steps.push_back(ServerStep::pause(100ms));
    }
    lesson.steps.push_back(ServerStep::turn_complete());
    lesson.steps.push_back(ServerStep::resumption_update(sentinels().resumption_handle));
    lesson.steps.push_back(ServerStep::pause(12s));
  }
  live().add_connection(std::move(lesson));
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready());
  const pid_t app = app_pid();
  ASSERT_TRUE(invoke("start_translation", start_arguments()).ok);
  ASSERT_TRUE(wait_for_engine_state("Streaming", 60));
  const auto began = Clock::now();
  const long long watchdog_before = thread_cpu_ticks(app, "state-sync");

  const double total_s = minutes * 60.0;
  const std::vector<double> marks = {total_s / 30, total_s / 3, total_s};
  std::vector<long> rss;
  for (double mark : marks) {
    while (std::chrono::duration<double>(Clock::now() - began).count() < mark) {
      std::this_thread::sleep_for(1s);
      ASSERT_TRUE(app_running());
    }
    rss.push_back(rss_kib(app));
    // Asked of the back end (a page that was loaded again has lost what it recorded).
    const Invoked state = invoke("get_engine_state");
    std::printf("rss at %.1f min: %ld KiB, engine %s\n", mark / 60, rss.back(),
                state.ok && state.value.is_string() ? state.value.as_string().c_str() : state.error.c_str());
    std::fflush(stdout);
  }
  const long long watchdog_ticks = thread_cpu_ticks(app, "state-sync") - watchdog_before;
  const Invoked state = invoke("get_engine_state");
  EXPECT_EQ(json::write_compact(state.value), "\"Streaming\"") << "the session did not last";
  EXPECT_TRUE(invoke("stop_translation").ok);

  // Model speech that found the player's buffer empty after the first piece of the session (sampled lines).
  std::istringstream log(log_text());
  const std::regex play(R"(\[PLAY\] chunk#(\d+) \d+ms dur, (\d+)ms buf)");
  int dry = 0, sampled = 0;
  for (std::string line; std::getline(log, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, play)) continue;
    ++sampled;
    if (std::stoi(m[1]) > 0 && std::stoi(m[2]) == 0) ++dry;
  }
  std::size_t reloads = 0;
  const std::string all = log_text();
  for (auto at = all.find("The page's process ended"); at != std::string::npos;
       at = all.find("The page's process ended", at + 1)) {
    ++reloads;
  }
  std::printf("minutes %d, page process ended %zu times\n", minutes, reloads);
  std::printf("player dry arrivals %d of %d sampled chunks\n", dry, sampled);
  std::printf("state-sync thread cpu %.3f s over %.0f s (%.4f %%)\n", ticks_to_s(watchdog_ticks), total_s,
              100.0 * ticks_to_s(watchdog_ticks) / total_s);
  std::printf("RATIO rss_growth_30min %.3f\n", static_cast<double>(rss[2]) / static_cast<double>(rss[0]));
}

// The peer of every figure here: a GTK window with a web view showing a page, nothing else, drawn as the
// application's page is (with the processor), in the same display. `Page::kSameCalls` makes the page call its host
// as the application's page does at rest (a heartbeat every 2 s; every 5 s two calls, the second after the first's
// answer), each answered at once: what those calls cost the web engine itself.
class BareWindow {
 public:
  enum class Page { kAtRest, kSameCalls };
  explicit BareWindow(const std::string& folder, Page page = Page::kAtRest) : calls_(page == Page::kSameCalls) {
    const std::string file = folder + (calls_ ? "/bare-calls.html" : "/bare.html");
    std::ofstream(file) << "<!doctype html><html><body><h1>Voxantra</h1><p>A page at rest.</p>"
                        << (calls_ ? kCallingScript : "") << "</body></html>";
    uri_ = "file://" + file;
  }
  ~BareWindow() { stop(); }
  bool start() {
    const char* argv[] = {VOX_BARE_WEBKIT_BIN, uri_.c_str(), calls_ ? "--calls" : nullptr, nullptr};
    started_at_ = Clock::now();
    return posix_spawn(&pid_, VOX_BARE_WEBKIT_BIN, nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  pid_t pid() const { return pid_; }
  Clock::time_point started_at() const { return started_at_; }

 private:
  static constexpr const char* kCallingScript = R"(<script>
const call = (command, args) =>
  window.webkit.messageHandlers.calls.postMessage(JSON.stringify({ command, args, id: 1 })).then((t) => JSON.parse(t));
setInterval(() => call("ui_heartbeat", { uiState: "Idle", sessionTime: "00:00" }), 2000);
const poll = () =>
  call("get_app_audio_sessions", {}).then(() => call("get_mic_devices", {})).then(() => setTimeout(poll, 5000));
setTimeout(poll, 5000);
</script>)";
  std::string uri_;
  bool calls_;
  pid_t pid_ = 0;
  Clock::time_point started_at_{};
};

// CPU of a process tree over a span, in seconds.
struct CpuSpan {
  explicit CpuSpan(pid_t root) : root(root), before(tree_cpu_ticks(root)) {}
  double seconds() const { return ticks_to_s(tree_cpu_ticks(root) - before); }
  pid_t root;
  long long before;
};

// The exact run time of a process tree over a span, from the scheduler's per-thread counts, sampled every 50 ms on
// a thread of its own (the clock-tick figures of `stat` are 10 ms coarse, about the whole CPU of a bare window at
// rest over a minute). A thread that ends loses only its run time since the last sample.
class TreeRunTime {
 public:
  // `whole_tree` false: the root process alone.
  explicit TreeRunTime(pid_t root, bool whole_tree = true) : root_(root), whole_tree_(whole_tree) {
    sample(true);
    sampler_ = std::thread([this] {
      while (!stop_.load()) {
        std::this_thread::sleep_for(50ms);
        sample(false);
      }
    });
  }
  ~TreeRunTime() { (void)seconds(); }
  TreeRunTime(const TreeRunTime&) = delete;
  TreeRunTime& operator=(const TreeRunTime&) = delete;

  // Ends the span (the first call) and answers its run time.
  double seconds() {
    if (!stop_.exchange(true)) {
      sampler_.join();
      sample(false);
    }
    long long ns = 0;
    for (const auto& [tid, t] : threads_) ns += t.last - t.first;
    return static_cast<double>(ns) / 1e9;
  }

 private:
  struct Thread {
    long long first = 0, last = 0;
  };
  void sample(bool baseline) {
    if (baseline || ++samples_ % 20 == 0) pids_ = whole_tree_ ? tree_pids(root_) : std::vector<pid_t>{root_};
    for (pid_t pid : pids_) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        long long run = 0;
        std::ifstream(e.path() / "schedstat") >> run;
        if (run == 0) continue;
        const long tid = std::atol(e.path().filename().c_str());
        auto [it, added] = threads_.try_emplace(tid);
        // A thread first seen after the start ran all its time within the span.
        if (added) it->second.first = baseline ? run : 0;
        it->second.last = std::max(it->second.last, run);
      }
    }
  }
  pid_t root_;
  bool whole_tree_;
  std::vector<pid_t> pids_;
  std::map<long, Thread> threads_;
  int samples_ = 0;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

// The pictures a process's window shows on the display, grabbed as fast as the server hands them out.
class WindowPictures {
 public:
  WindowPictures() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window that went away answers nothing
  }
  ~WindowPictures() {
    if (display_) XCloseDisplay(display_);
  }
  WindowPictures(const WindowPictures&) = delete;
  WindowPictures& operator=(const WindowPictures&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The viewable window of at least 100 × 100 whose _NET_WM_PID is `pid`; 0 when there is none yet.
  Window find(pid_t pid) { return find_below(DefaultRootWindow(display_), pid); }

  // The pixels (0x00RRGGBB) of the part of the window that lies on the screen (the server hands out no others),
  // empty when it cannot be read.
  std::vector<std::uint32_t> grab(Window w, int& width, int& height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) return {};
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) return {};
    const int left = std::max(0, -x), top = std::max(0, -y);
    width = std::min(a.width, DisplayWidth(display_, DefaultScreen(display_)) - x) - left;
    height = std::min(a.height, DisplayHeight(display_, DefaultScreen(display_)) - y) - top;
    if (width <= 0 || height <= 0) return {};
    XImage* img = XGetImage(display_, w, left, top, width, height, AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        px[static_cast<std::size_t>(row) * width + col] = XGetPixel(img, col, row) & 0xffffff;
      }
    }
    XDestroyImage(img);
    return px;
  }

 private:
  Window find_below(Window w, pid_t pid) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    const Atom wm_pid = XInternAtom(display_, "_NET_WM_PID", True);
    for (unsigned int i = 0; i < n && !found; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (wm_pid != None &&
          XGetWindowProperty(display_, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable && a.width >= 100 &&
            a.height >= 100) {
          found = children[i];
        }
      }
      if (data) XFree(data);
      if (!found) found = find_below(children[i], pid);
    }
    if (children) XFree(children);
    return found;
  }

  Display* display_;
};

struct StartupPictures {
  double first = -1;    // the first picture with content (not one plain colour)
  double settled = -1;  // the settled picture
};

// Seconds from `started` until the window of `pid` first shows content, and until it shows its settled picture for
// good: the pictures are grabbed until none has changed for 3 s; settled is the first grab from which on every
// picture matches the last one (at most 0.1 % of the pixels apart: a blinking caret). Negative when no window
// showed up in 60 s.
StartupPictures startup_pictures(WindowPictures& screen, pid_t pid, Clock::time_point started) {
  struct Picture {
    double at;
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
  };
  const auto apart = [](const Picture& a, const Picture& b) {
    if (a.w != b.w || a.h != b.h) return true;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i) differ += a.px[i] != b.px[i];
    return differ * 1000 > a.px.size();
  };
  std::vector<Picture> seen;
  Window window = 0;
  auto last_change = Clock::now();
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    if (!window) window = screen.find(pid);
    if (window) {
      Picture p;
      p.px = screen.grab(window, p.w, p.h);
      p.at = std::chrono::duration<double>(Clock::now() - started).count();
      if (!p.px.empty() && (seen.empty() || p.w != seen.back().w || p.h != seen.back().h || p.px != seen.back().px)) {
        if (seen.empty() || apart(p, seen.back())) last_change = Clock::now();
        seen.push_back(std::move(p));
      }
      if (!seen.empty() && Clock::now() - last_change > 3s) break;
    }
    std::this_thread::sleep_for(2ms);
  }
  StartupPictures out;
  if (seen.empty()) return out;
  for (const Picture& p : seen) {
    if (std::any_of(p.px.begin(), p.px.end(), [&](std::uint32_t v) { return v != p.px[0]; })) {
      out.first = p.at;
      break;
    }
  }
  std::size_t first = seen.size() - 1;
  while (first > 0 && !apart(seen[first - 1], seen.back())) --first;
  out.settled = seen[first].at;
  return out;
}

bool AppBench::launch_plain_until_settled(WindowPictures& screen, bool key_stored) {
  LaunchOptions plain;
  plain.through_driver = false;
  plain.store_api_key = key_stored;
  plain.log_level = "info";
  if (!launch(plain)) return false;
  const bool shown = startup_pictures(screen, app_pid(), launched_at()).settled > 0;
  EXPECT_TRUE(shown) << "the application showed no window";
  return shown;
}

TEST_F(AppBench, IdleCpuAgainstABareWebKitWindow) {
  const int seconds = env_int("VOX_IDLE_SECONDS", 60);
  // Not under the driver, whose automation session adds its own script and work to the page.
  WindowPictures screen;
  ASSERT_TRUE(screen.ok()) << "no display";
  ASSERT_TRUE(launch_plain_until_settled(screen, env_int("VOX_IDLE_KEY_GATE", 0) == 0));
  std::this_thread::sleep_for(5s);
  const pid_t app = app_pid();
  TreeRunTime app_run(app);
  TreeRunTime own_run(app, false);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double app_s = app_run.seconds();
  const double own_s = own_run.seconds();

  // The bare window at rest, then the bare window whose page makes the same calls as the application's page.
  // `then` runs while the bare window still lives.
  const auto measure = [&](BareWindow::Page page, const std::function<void(pid_t)>& then) {
    BareWindow bare(folder(), page);
    if (!bare.start()) return -1.0;
    std::this_thread::sleep_for(10s);
    TreeRunTime run(bare.pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double s = run.seconds();
    then(bare.pid());
    return s;
  };
  std::string app_parts, bare_parts;
  long app_pss = 0, bare_pss = 0;
  const double bare_s = measure(BareWindow::Page::kAtRest, [&](pid_t bare) {
    // Both trees at the same moment: the libraries they share with each other (and with whatever else runs) are
    // split the same way for both.
    app_pss = tree_pss_kib(app, &app_parts);
    bare_pss = tree_pss_kib(bare, &bare_parts);
  });
  // The calling window's page runs a script: what any scripted page costs the web engine in memory, beside the
  // application's.
  long app_pss_then = 0, calls_pss = 0;
  const double calls_s = measure(BareWindow::Page::kSameCalls, [&](pid_t calls) {
    app_pss_then = tree_pss_kib(app);
    calls_pss = tree_pss_kib(calls);
  });
  ASSERT_GE(bare_s, 0) << "the bare window did not start";
  ASSERT_GE(calls_s, 0) << "the calling bare window did not start";

  std::printf(
      "idle %d s: app %.3f s cpu (its own process %.3f s, the web engine's processes the rest), bare WebKitGTK window "
      "%.3f s, the bare window making the page's calls %.3f s\n",
      seconds, app_s, own_s, bare_s, calls_s);
  std::printf(
      "idle pss: app %ld KiB (%s), bare WebKitGTK window %ld KiB (%s); then app %ld KiB, the calling bare window "
      "%ld KiB\n",
      app_pss, app_parts.c_str(), bare_pss, bare_parts.c_str(), app_pss_then, calls_pss);
  std::printf("RATIO idle_cpu_vs_bare_webkit %.3f\n", app_s / std::max(bare_s, 0.001));
  std::printf("RATIO idle_cpu_vs_bare_webkit_same_calls %.3f\n", app_s / std::max(calls_s, 0.001));
  std::printf("RATIO idle_pss_vs_bare_webkit %.3f\n",
              static_cast<double>(app_pss) / static_cast<double>(std::max(bare_pss, 1L)));
  std::printf("RATIO idle_pss_vs_bare_webkit_same_calls %.3f\n",
              static_cast<double>(app_pss_then) / static_cast<double>(std::max(calls_pss, 1L)));
}

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A microphone that hears nothing: a source remapped from the monitor of a null sink that nobody plays to (a
// monitor itself is not offered as a microphone).
class SilentMicrophone {
 public:
  SilentMicrophone() : name_("vox_silent_mic_" + std::to_string(::getpid())) {
    sink_ = shell_output("pactl load-module module-null-sink sink_name=" + name_ + "_sink rate=48000");
    source_ = shell_output("pactl load-module module-remap-source source_name=" + name_ + " master=" + name_ +
                           "_sink.monitor");
  }
  ~SilentMicrophone() {
    if (!source_.empty()) (void)shell_output("pactl unload-module " + source_);
    if (!sink_.empty()) (void)shell_output("pactl unload-module " + sink_);
  }
  bool ok() const { return !sink_.empty() && !source_.empty(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_, sink_, source_;
};

// A lesson in which the learner says nothing and the model says nothing: what the application and its page cost
// while the session merely runs. Prints the engine thread's CPU (% of one core), the engine side's threads (engine,
// the sound server's loops, state-sync) and the cores of the application with its web process, beside the bare
// window at rest over the same span.
TEST_F(AppBench, SilentLesson) {
  const int seconds = env_int("VOX_LESSON_SECONDS", 60);
  SilentMicrophone mic;
  ASSERT_TRUE(mic.ok()) << "could not make a silent source in the test run's PulseAudio";
  // Setup answered, then the model says nothing; a resumption update every 5 s keeps the connection alive (the
  // client ends a connection that is silent for a minute).
  ConnectionScript quiet;
  for (int i = 0; i < seconds / 5 + 12; ++i) {
    quiet.steps.push_back(ServerStep::pause(5s));
    quiet.steps.push_back(ServerStep::resumption_update(sentinels().resumption_handle));
  }
  live().add_connection(std::move(quiet));
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready());
  json::Value args = start_arguments();
  args.add("deviceName", mic.name());
  ASSERT_TRUE(invoke("start_translation", args).ok);
  ASSERT_TRUE(wait_for_engine_state("Streaming", 60));
  ASSERT_TRUE(wait_for("!!document.querySelector('.start-btn.stop') && !!document.querySelector('.waveform-bar')", 30))
      << "the page does not show the running lesson";
  std::this_thread::sleep_for(5s);

  const pid_t app = app_pid();
  const std::vector<std::string> engine_side = {"engine", "pulse-mainloop", "state-sync"};
  std::string main_thread = read_text("/proc/" + std::to_string(app) + "/comm");
  while (!main_thread.empty() && main_thread.back() == '\n') main_thread.pop_back();
  std::map<std::string, double> before;
  for (const auto& name : engine_side) before[name] = thread_cpu_s(app, name);
  const double main_before = thread_cpu_s(app, main_thread);
  const long long engine_wakes_before = thread_wakes(app, "engine");
  const CpuSpan app_span(app);
  const auto began = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  const double app_s = app_span.seconds();
  std::map<std::string, double> pct;
  double engine_side_pct = 0;
  for (const auto& name : engine_side) {
    pct[name] = 100.0 * (thread_cpu_s(app, name) - before[name]) / wall;
    engine_side_pct += pct[name];
  }
  const double main_pct = 100.0 * (thread_cpu_s(app, main_thread) - main_before) / wall;
  const double engine_wakes = static_cast<double>(thread_wakes(app, "engine") - engine_wakes_before) / wall;
  const Invoked state = invoke("get_engine_state");
  EXPECT_EQ(json::write_compact(state.value), "\"Streaming\"") << "the lesson did not last";
  EXPECT_TRUE(invoke("stop_translation").ok);

  BareWindow bare(folder());
  ASSERT_TRUE(bare.start());
  std::this_thread::sleep_for(10s);
  const CpuSpan bare_span(bare.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double bare_s = bare_span.seconds();
  bare.stop();

  std::printf("silent lesson %.0f s: engine %.2f %%, sound-server loops %.2f %%, state-sync %.2f %% of a core\n", wall,
              pct["engine"], pct["pulse-mainloop"], pct["state-sync"]);
  std::printf("silent lesson: engine thread woken %.0f times a second; the app's main thread %.2f %% of a core\n",
              engine_wakes, main_pct);
  std::printf("silent lesson: app with its web process %.2f s cpu, bare WebKitGTK window at rest %.2f s\n", app_s,
              bare_s);
  std::printf("RATIO silent_lesson_engine_cpu_pct %.3f\n", pct["engine"]);
  std::printf("RATIO silent_lesson_engine_side_cpu_pct %.3f\n", engine_side_pct);
  std::printf("RATIO lesson_cpu_cores %.3f\n", app_s / wall);
  std::printf("RATIO lesson_cores_vs_bare_webkit_at_rest %.3f\n", app_s / std::max(bare_s, 0.01));
}

// Start-up: from starting the process until its window first shows content and until it shows its settled first
// screen (the main screen, with a stored key), the application against the bare window, each started
// VOX_STARTUP_RUNS times in turn; the application's first start (which makes its profile) is not counted.
TEST_F(AppBench, StartupPaint) {
  WindowPictures screen;
  ASSERT_TRUE(screen.ok()) << "no display";
  ASSERT_TRUE(launch_plain_until_settled(screen));
  // The timed starts spawn the executable itself, as the bare window is spawned (the harness's own start goes
  // through a shell that records the exit code, which is no part of the application's start).
  ASSERT_TRUE(stop_plain());
  std::vector<StartupPictures> app, bare;
  const int runs = std::max(1, env_int("VOX_STARTUP_RUNS", 3));
  for (int run = 0; run < runs; ++run) {
    BareWindow peer(folder());
    ASSERT_TRUE(peer.start());
    bare.push_back(startup_pictures(screen, peer.pid(), peer.started_at()));
    peer.stop();
    const auto started = Clock::now();
    const pid_t pid = start_copy({{"VOXANTRA_LOG", "info"}}, "start-" + std::to_string(run) + ".log");
    ASSERT_GT(pid, 0);
    app.push_back(startup_pictures(screen, pid, started));
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(copy_exit_code(pid, 20s).has_value()) << "the application did not end";
    ASSERT_GT(app.back().first, 0) << "the application showed no content";
    ASSERT_GT(bare.back().first, 0) << "the bare window showed no content";
  }
  const auto median = [](const std::vector<StartupPictures>& v, double StartupPictures::*field) {
    std::vector<double> x;
    x.reserve(v.size());
    for (const auto& p : v) x.push_back(p.*field);
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
  };
  const auto seconds = [](const std::vector<StartupPictures>& v, double StartupPictures::*field) {
    std::string s;
    for (const auto& p : v) s += std::to_string(p.*field).substr(0, 5) + " ";
    return s;
  };
  for (const auto& [what, field] :
       {std::pair{"first content", &StartupPictures::first}, std::pair{"settled picture", &StartupPictures::settled}}) {
    std::printf("start-up to the %s: app %ss, bare WebKitGTK window %ss\n", what, seconds(app, field).c_str(),
                seconds(bare, field).c_str());
  }
  std::printf("RATIO startup_paint_vs_bare_paint %.3f\n",
              median(app, &StartupPictures::first) / median(bare, &StartupPictures::first));
  std::printf("RATIO startup_settled_vs_bare_settled %.3f\n",
              median(app, &StartupPictures::settled) / median(bare, &StartupPictures::settled));
}

}  // namespace
}  // namespace voxantra::testing
