/*
 * Runs a caller-supplied pass repeatedly on a background thread until told to stop. The thread and
 * its handle share one Signal, so the flag and condition variable outlive whichever goes first.
 */
#include "shell/state_sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/thread.h"

namespace voxantra {

std::shared_ptr<WatchdogHandle> start_state_sync(std::shared_ptr<EventEmitter> events, TranslateState state,
                                                 WatchdogPass pass, std::chrono::milliseconds pause) {
  auto handle = std::make_shared<WatchdogHandle>();
  auto thread = spawn_named("state-sync", [signal = handle->signal, events = std::move(events),
                                           state = std::move(state), pass = std::move(pass), pause]() mutable {
    for (;;) {
      if (signal->stop.load()) {
        VOX_LOG_INFO(logging::target::kStateSync, "[state-sync] shutting down");
        return;
      }
      // Runs without the signal's mutex, so a stop can be raised during a long pass and is seen
      // once that pass returns.
      if (pass) pass(state, *events);
      // One wake-up per cycle; a stop ends the pause at once.
      std::unique_lock lock(signal->mutex);
      signal->wake.wait_for(lock, pause, [&] { return signal->stop.load(); });
    }
  });
  if (!thread) {
    std::fprintf(stderr, "failed to spawn state-sync thread: %s\n", thread.error().c_str());
    std::abort();
  }
  handle->thread = std::move(thread).value();
  return handle;
}

void stop_state_sync(WatchdogHandle& handle) {
  {
    // Without the mutex, the flag could change between the waiter's check and its sleep, and the
    // wake-up would be lost.
    std::lock_guard lock(handle.signal->mutex);
    handle.signal->stop.store(true);
  }
  handle.signal->wake.notify_all();
  std::optional<std::thread> t;
  {
    std::lock_guard lock(handle.mutex);
    // Only one caller obtains the thread, and the join happens outside the lock.
    t = std::move(handle.thread);
    handle.thread.reset();
  }
  if (t && t->joinable()) t->join();
}

}  // namespace voxantra
