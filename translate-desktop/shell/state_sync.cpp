#include "shell/state_sync.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/thread.h"

namespace voxantra {

std::shared_ptr<WatchdogHandle> start_state_sync(std::shared_ptr<EventEmitter> events, TranslateState state,
                                                 WatchdogPass pass) {
  auto handle = std::make_shared<WatchdogHandle>();
  handle->stop = std::make_shared<std::atomic<bool>>(false);
  auto stop = handle->stop;
  auto thread = spawn_named("state-sync", [stop, events = std::move(events), state = std::move(state),
                                           pass = std::move(pass)]() mutable {
    while (!stop->load()) {
      if (pass) pass(state, *events);
      // Sleep in short steps so a stop is seen quickly; the pass itself runs every 200 ms.
      for (int i = 0; i < 20 && !stop->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  if (!thread) {
    std::fputs("failed to spawn state-sync thread\n", stderr);
    std::abort();
  }
  handle->thread = std::move(thread).value();
  return handle;
}

void stop_state_sync(WatchdogHandle& handle) {
  handle.stop->store(true);
  std::optional<std::thread> t;
  {
    std::lock_guard lock(handle.mutex);
    t = std::move(handle.thread);
    handle.thread.reset();
  }
  if (t && t->joinable()) t->join();
}

}  // namespace voxantra
