#include "watchdog_rest.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "engine/testing/engine_fakes.h"
#include "session_control/state_sync_watchdog.h"
#include "shell/state.h"

namespace voxantra::bench {
namespace {

using namespace std::chrono_literals;

// Nanoseconds the thread of this process named `name` has run, from its scheduler statistics; -1 when not found.
long long thread_run_ns(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string base = task.path().string();
    std::ifstream comm(base + "/comm");
    if (!comm) continue;
    std::string line;
    std::getline(comm, line);
    if (line != name) continue;
    std::ifstream stat(base + "/schedstat");
    long long ns = -1;
    stat >> ns;
    return ns;
  }
  return -1;
}

long long own_run_ns() {
  std::ifstream stat("/proc/thread-self/schedstat");
  long long ns = -1;
  stat >> ns;
  return ns;
}

// The peer: the watchdog thread's own wait (a condition variable's timed wait, a stop flag checked), and nothing else.
long long timed_wait_run_ns(std::chrono::seconds length) {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  std::atomic<long long> ran{0};
  std::thread waiter([&] {
    const long long before = own_run_ns();
    for (;;) {
      if (stop.load()) break;
      std::unique_lock lock(mutex);
      wake.wait_for(lock, 200ms, [&] { return stop.load(); });
    }
    ran = own_run_ns() - before;
  });
  std::this_thread::sleep_for(length);
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  wake.notify_all();
  waiter.join();
  return ran.load();
}

// The on-CPU time of a state-sync thread at rest running `pass` for `length`.
long long watchdog_run_ns(WatchdogPass pass, std::chrono::seconds length) {
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  auto page = std::make_shared<testing::RecordingEmitter>();
  auto handle = start_state_sync(page, state, std::move(pass));
  std::this_thread::sleep_for(300ms);  // its first passes have looked
  const long long before = thread_run_ns("state-sync");
  std::this_thread::sleep_for(length);
  const long long ran = thread_run_ns("state-sync") - before;
  stop_state_sync(*handle);
  return ran;
}

}  // namespace

void watchdog_rest_figures(std::chrono::seconds length) {
  // The same cycle made to look at the state every time, as a pass without the rest mark does.
  auto memory = std::make_shared<StateSyncMemory>();
  auto looking_pass = [memory, services = StateSyncServices{}](TranslateState& state, EventEmitter& events) {
    memory->rest.reset();
    run_state_sync_cycle(state, events, *memory, services);
  };
  // Each measured twice, in one order and then in the other, so that neither gains from going first.
  long long watchdog = 0, looking = 0, waiter = 0;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) waiter += timed_wait_run_ns(length);
    watchdog += watchdog_run_ns(make_state_sync_pass(StateSyncServices{}), length);
    looking += watchdog_run_ns(looking_pass, length);
    if (round == 0) waiter += timed_wait_run_ns(length);
  }
  const double wakes = 2 * std::chrono::duration<double>(length).count() / 0.2;
  std::printf(
      "at rest, per 200 ms: watchdog %.2f us, the cycle looking every time %.2f us, a plain timed wait %.2f us\n",
      double(watchdog) / wakes / 1000.0, double(looking) / wakes / 1000.0, double(waiter) / wakes / 1000.0);
  std::printf("RATIO watchdog_rest_vs_timed_wait %.3f\n", double(watchdog) / double(waiter));
  std::printf("RATIO watchdog_looking_every_pass_vs_timed_wait %.3f\n", double(looking) / double(waiter));
}

}  // namespace voxantra::bench
