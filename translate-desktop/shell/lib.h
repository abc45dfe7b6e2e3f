#pragma once
// The life of the process: the fixed start-up order, the context builder, restart and shutdown.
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

// Creates the diagnostic folder "ky-velmora" under APPDATA, else XDG_CONFIG_HOME, else the temporary folder.
// Never fails.
void ensure_log_dir();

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

struct StartupHooks {
  // Builds the application context; a failure ends the process with exit code 101.
  std::function<Status<std::string>()> build_app_context;
  // Creates the host that runs the event loop; it answers the page's commands with `handler`.
  std::function<std::unique_ptr<AppHost>(App&, InvokeHandler handler)> make_host;
  // The command handler the page's invocations go to.
  InvokeHandler invoke_handler;
};

// Installs the command services built so far into `app.services` (before the first command arrives).
void install_services(App& app);

// The setup hook: starts the state-sync watchdog, places the main window at the right edge of its monitor, shows it
// and gives it the focus.
void setup_app(App& app, AppWindow* main_window);
// The window-event handler: on a close request or destruction while a session runs, cancels it without waiting,
// stops the player, raises the engine stop flag and emits "engine-state" "Idle".
void on_window_event(App& app, WindowEvent event);

// Runs `build` on a thread with an 8 MiB stack and waits. A failure writes one line to standard error and ends the
// process with exit code 101.
void run_context_builder(const std::function<Status<std::string>()>& build);

// The whole start-up, event loop and shutdown. Answers the process's exit status.
int run(const StartupHooks& hooks);
// The production hooks; `automation` lets a WebDriver drive the window.
StartupHooks default_hooks(bool automation = false);

// Ends the process at once with exit code 0, after flushing the log.
[[noreturn]] void restart_app();

}  // namespace voxantra
