#pragma once
// The state-sync watchdog thread: wakes every 200 ms until its stop flag is raised.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/events.h"
#include "shell/state.h"

namespace voxantra {

struct WatchdogHandle {
  std::shared_ptr<std::atomic<bool>> stop;
  std::mutex mutex;
  std::optional<std::thread> thread;
};

// One pass of the watchdog over the state. The checks themselves belong to the session engine.
using WatchdogPass = std::function<void(TranslateState&, EventEmitter&)>;

// Spawns the "state-sync" thread. Fails fatally with "failed to spawn state-sync thread".
std::shared_ptr<WatchdogHandle> start_state_sync(std::shared_ptr<EventEmitter> events, TranslateState state,
                                                 WatchdogPass pass = {});
// Raises the stop flag and joins the thread; a second call returns at once.
void stop_state_sync(WatchdogHandle& handle);

}  // namespace voxantra
