#pragma once
// The desktop host: the main window with its web view, serving the embedded page and bridging it to the commands.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app_context.h"
#include "host/page_probe.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace voxantra {

struct WebHostOptions {
  // Lets WebKitWebDriver drive the window (the command-line switch --automation).
  bool automation = false;
  // Where web storage persists; empty: "Voxantra/webview" under the user's data folder ($XDG_DATA_HOME).
  std::filesystem::path data_dir;
  // Further user scripts at document start (the test driver watches the page through these).
  std::vector<std::string> extra_scripts;
  // Called on the main thread once the window and page exist, before the setup hook (test driver only).
  std::function<void(PageProbe&)> on_probe;
};

// The folder for web storage: "Voxantra/webview" under $XDG_DATA_HOME (else ~/.local/share).
std::filesystem::path default_web_data_dir();

// Sets GDK_BACKEND=x11 inside a Wayland session (window placement and X11 capture need an X11 client), unless the
// variable is already set.
void prefer_x11_backend();

// Creates the host; GTK starts when run() is called. Sets app.events and app.host.
std::unique_ptr<AppHost> make_web_host(App& app, AppContext context, WebHostOptions options, InvokeHandler handler);

}  // namespace voxantra
