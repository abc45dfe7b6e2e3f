#pragma once
// The application record every layer shares: its state, its event channel to the page, its services; the interface
// of the host that runs the event loop; and the process's restart. The start-up that builds and runs it is in
// app/startup.h.
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "host/host_operations.h"
#include "shell/events.h"
#include "shell/invoke.h"
#include "shell/state.h"
#include "shell/state_sync.h"
#include "shell/window.h"

namespace voxantra {

class AppServices;
// The shared asynchronous run time and the command services (commands/command_service.h).
std::shared_ptr<AppServices> make_app_services();

// The application: its state, its event channel to the page, the watchdog handle kept until shutdown, the host's
// window and dialog operations (none without a window) and the services its commands reach (declared last, so its
// run time stops first).
struct App {
  TranslateState state;
  std::shared_ptr<EventEmitter> events;
  std::shared_ptr<WatchdogHandle> watchdog;
  std::shared_ptr<HostOperations> host;
  std::shared_ptr<AppServices> services = make_app_services();
};

// What the host calls while its event loop runs.
struct HostHooks {
  // Once, when the loop starts; `main_window` is the window "main" (none without a window).
  std::function<void(App&, AppWindow* main_window)> setup;
  // For every window event; never refuses a close.
  std::function<void(App&, WindowEvent)> window_event;
};

// What the event loop needs: a host that runs until the application is told to end.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // Runs the event loop on the calling (main) thread. Answers the exit status.
  virtual int run(App& app, const HostHooks& hooks) = 0;
};

// Ends the process at once with exit code 0, after flushing the log.
[[noreturn]] void restart_app();

}  // namespace voxantra
