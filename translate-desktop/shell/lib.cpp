/*
 * Runs the process from start to finish: log folder, .env, configuration, application state,
 * context builder, then the host's loop and an orderly stop. The host supplied here has no window
 * and simply waits for a termination signal. The .env is loaded before the configuration and state
 * exist, so later steps see the variables it sets.
 */
#include "shell/lib.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/paths.h"
#include "base/thread.h"
#include "shell/config.h"
#include "shell/dotenv.h"

namespace voxantra {
namespace {

// The failure message in run_context_builder spells out 8MiB by hand, so both must change
// together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

class SignalHost final : public AppHost {
 public:
  int run(App& app, const std::function<void(App&)>& setup) override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Must come before setup: threads started there inherit the blocked mask, which leaves the
    // signal pending for sigwait. Unblocked, its default action would end the process without the
    // shutdown steps in run().
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    setup(app);
    int sig = 0;
    sigwait(&set, &sig);
    VOX_LOG_INFO(logging::target::kApp, "[SHUTDOWN] Signal {} received", sig);
    return 0;
  }
};

// The setup hook without a window: start the watchdog.
void setup_headless(App& app) { app.watchdog = start_state_sync(app.events, app.state); }

}  // namespace

void ensure_log_dir() {
  auto dir = paths::diagnostic_base() / paths::kDiagnosticFolder;
  auto file = dir / paths::kLogFile;
  std::error_code ec;
  // The error_code overload does not throw on a file system error, and the code is ignored, so
  // start-up continues without the folder.
  std::filesystem::create_directories(file.parent_path(), ec);
}

void run_context_builder(const std::function<Status<std::string>()>& build) {
  // Starts as an error, so only a build that really ran can report success.
  Status<std::string> result = make_err(std::string("context builder did not run"));
  bool started = run_on_thread_with_stack(kContextStack, [&] { result = build(); });
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  if (!result) {
    std::fprintf(stderr, "failed to build the application context: %s\n", result.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

[[noreturn]] void restart_app() {
  VOX_LOG_INFO(logging::target::kCommands, "[RESTART] App restart requested by frontend sync monitor");
  // Both flushes are needed because _Exit runs no destructors or exit handlers and need not write
  // out buffered streams.
  logging::flush_all();
  std::fflush(nullptr);
  std::_Exit(0);
}

std::unique_ptr<AppHost> make_signal_host() { return std::make_unique<SignalHost>(); }

StartupHooks default_hooks() {
  StartupHooks hooks;
  hooks.build_app_context = [] { return Status<std::string>(ok_unit()); };
  hooks.make_host = [](App&) { return make_signal_host(); };
  return hooks;
}

int run(const StartupHooks& hooks) {
  ensure_log_dir();
  (void)dotenv::load(std::filesystem::current_path());  // whatever the loader reports is dropped
  AppConfig config = AppConfig::load();
  App app{TranslateState::create(std::move(config)), std::make_shared<NullEmitter>(), nullptr};
  run_context_builder(hooks.build_app_context);
  auto host = hooks.make_host(app);
  int status = host->run(app, [](App& a) { setup_headless(a); });
  // The handle is null if setup never stored one. Stopping comes before the final flush, so
  // messages logged during the stop are written too.
  if (app.watchdog) stop_state_sync(*app.watchdog);
  logging::flush_all();
  return status;
}

}  // namespace voxantra
