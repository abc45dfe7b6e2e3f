// The shipped application over a long lesson and at rest, against the in-tree fakes (run by hand, under the test
// services: source scripts/services.sh; vox_services_start; then build/bench/app/app_soak_bench).
//
// Soak: one session at real-time pace (the test run's sine microphone; the model speaks 3 s every 15 s, with
// a transcription and a resumption update each turn) for VOX_SOAK_MINUTES (30). Prints the resident memory of
// the application at 1, 10 and 30 minutes (at 1/30, 1/3 and the end of a shorter run), the player's dry
// arrivals, the CPU of the state-sync thread and `RATIO rss_growth_30min` (RSS at the end / RSS at 1 minute).
//
// Idle: the application at rest with its page for VOX_IDLE_SECONDS (60), against a bare WebKitGTK window
// showing a page in the same display: CPU of each process tree. Prints `RATIO idle_cpu_vs_bare_webkit`.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "base/json_writer.h"
#include "testing/app_under_test.h"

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

// CPU ticks of `root` and every process below it.
long long tree_cpu_ticks(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, long long> ticks;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string stat = read_text(e.path() / "stat");
    if (stat.rfind(')') == std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    parent[pid] = webdriver::parent_in_stat(stat);
    ticks[pid] = cpu_ticks_of_stat(stat);
  }
  long long sum = 0;
  for (const auto& [pid, t] : ticks) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        sum += t;
        break;
      }
    }
  }
  return sum;
}

// CPU ticks of the application's thread named `name`.
long long thread_cpu_ticks(pid_t pid, const std::string& name) {
  long long sum = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string comm = read_text(e.path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) sum += cpu_ticks_of_stat(read_text(e.path() / "stat"));
  }
  return sum;
}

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

class AppBench : public AppUnderTest {};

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

TEST_F(AppBench, IdleCpuAgainstABareWebKitWindow) {
  const int seconds = env_int("VOX_IDLE_SECONDS", 60);
  ASSERT_TRUE(launch());
  ASSERT_TRUE(wait_for_start_ready());
  std::this_thread::sleep_for(5s);
  const pid_t app = app_pid();
  const std::string app_stat = "/proc/" + std::to_string(app) + "/stat";
  const long long app_before = tree_cpu_ticks(app);
  const long long main_before = cpu_ticks_of_stat(read_text(app_stat));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long app_ticks = tree_cpu_ticks(app) - app_before;
  const long long main_ticks = cpu_ticks_of_stat(read_text(app_stat)) - main_before;

  // The peer: a GTK window with a web view showing a page, nothing else.
  const std::string page = folder() + "/bare.html";
  std::ofstream(page) << "<!doctype html><html><body><h1>Voxantra</h1><p>A page at rest.</p></body></html>";
  const std::string uri = "file://" + page;
  const char* argv[] = {VOX_BARE_WEBKIT_BIN, uri.c_str(), nullptr};
  pid_t bare = 0;
  ASSERT_EQ(posix_spawn(&bare, VOX_BARE_WEBKIT_BIN, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  std::this_thread::sleep_for(10s);
  const long long bare_before = tree_cpu_ticks(bare);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long bare_ticks = tree_cpu_ticks(bare) - bare_before;
  ::kill(bare, SIGTERM);
  ::waitpid(bare, nullptr, 0);

  std::printf(
      "idle %d s: app %.2f s cpu (its own process %.2f s, the web engine's processes the rest), bare "
      "WebKitGTK window %.2f s cpu\n",
      seconds, ticks_to_s(app_ticks), ticks_to_s(main_ticks), ticks_to_s(bare_ticks));
  std::printf("RATIO idle_cpu_vs_bare_webkit %.3f\n",
              static_cast<double>(app_ticks) / static_cast<double>(std::max(bare_ticks, 1LL)));
}

}  // namespace
}  // namespace voxantra::testing
