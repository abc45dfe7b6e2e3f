#pragma once
// The life of the process: the fixed start-up order, the context builder, the services installed, the host's hooks
// and shutdown. This is the top layer: it wires every subsystem together, and nothing below it includes it.
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/app.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace voxantra {

// Creates the diagnostic folder "ky-velmora" under APPDATA, else XDG_CONFIG_HOME, else the temporary folder.
// Never fails.
void ensure_log_dir();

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

// Runs `build` on a thread with an 8 MiB stack and waits. A failure writes one line to standard error and ends the
// process with exit code 101.
void run_context_builder(const std::function<Status<std::string>()>& build);

// The whole start-up, event loop and shutdown. Answers the process's exit status.
int run(const StartupHooks& hooks);
// The production hooks; `automation` lets a WebDriver drive the window.
StartupHooks default_hooks(bool automation = false);

}  // namespace voxantra
