#pragma once
// The life of the process: the fixed start-up order, the context builder, restart and shutdown.
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/events.h"
#include "shell/state.h"
#include "shell/state_sync.h"

namespace voxantra {

// Creates the diagnostic folder "ky-velmora" under APPDATA, else XDG_CONFIG_HOME, else the temporary folder.
// Never fails.
void ensure_log_dir();

class AppServices;
// The shared asynchronous run time and the command services (commands/command_service.h).
std::shared_ptr<AppServices> make_app_services();

// The application: its state, its event channel to the page, the watchdog handle kept until shutdown and the
// services its commands reach (declared last, so its run time stops first).
struct App {
  TranslateState state;
  std::shared_ptr<EventEmitter> events;
  std::shared_ptr<WatchdogHandle> watchdog;
  std::shared_ptr<AppServices> services = make_app_services();
};

// What the event loop needs: a host that runs until the application is told to end.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // Runs the event loop on the calling (main) thread. Calls `setup` once at its start. Answers the exit status.
  virtual int run(App& app, const std::function<void(App&)>& setup) = 0;
};

struct StartupHooks {
  // Builds the application context; a failure ends the process with exit code 101.
  std::function<Status<std::string>()> build_app_context;
  // Creates the host that runs the event loop.
  std::function<std::unique_ptr<AppHost>(App&)> make_host;
};

// Runs `build` on a thread with an 8 MiB stack and waits. A failure writes one line to standard error and ends the
// process with exit code 101.
void run_context_builder(const std::function<Status<std::string>()>& build);

// The whole start-up, event loop and shutdown. Answers the process's exit status.
int run(const StartupHooks& hooks);
// The production hooks.
StartupHooks default_hooks();

// Ends the process at once with exit code 0, after flushing the log.
[[noreturn]] void restart_app();

// Waits for SIGINT or SIGTERM: the event loop of a build without a window.
std::unique_ptr<AppHost> make_signal_host();

}  // namespace voxantra
