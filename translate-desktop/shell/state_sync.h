#pragma once
// The state-sync watchdog thread: runs its pass, then sleeps 200 ms (a stop wakes it at once), until its stop flag
// is raised.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/events.h"
#include "shell/state.h"

namespace voxantra {

struct WatchdogHandle {
  struct Signal {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
  };
  std::shared_ptr<Signal> signal = std::make_shared<Signal>();
  std::mutex mutex;
  std::optional<std::thread> thread;
};

// One pass of the watchdog over the state. The checks themselves belong to the session engine.
using WatchdogPass = std::function<void(TranslateState&, EventEmitter&)>;

// Spawns the "state-sync" thread. Fails fatally with "failed to spawn state-sync thread".
std::shared_ptr<WatchdogHandle> start_state_sync(std::shared_ptr<EventEmitter> events, TranslateState state,
                                                 WatchdogPass pass = {},
                                                 std::chrono::milliseconds pause = std::chrono::milliseconds(200));
// Raises the stop flag, wakes the thread and joins it; a second call returns at once.
void stop_state_sync(WatchdogHandle& handle);

}  // namespace voxantra
