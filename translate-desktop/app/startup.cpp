/*
 * Takes the process from its log folder to its last flushed log line. `run` prepares the
 * environment and configuration, installs the command services, builds the application context on
 * a big-stack thread and then gives control to the host's event loop. The host calls back into
 * `setup_app`, which starts the watchdog and shows the window. The hooks passed to `run` share one
 * context object, so the builder has to finish before the host is made.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "account/account_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/thread.h"
#include "commands/router.h"
#include "devices/audio_devices_service.h"
#include "history/history_service.h"
#include "host/web_host.h"
#include "images/image_log.h"
#include "images/screen_capture_service.h"
#include "playback/playback_service.h"
#include "session_control/session_exit.h"
#include "session_control/session_service.h"
#include "session_control/state_sync_watchdog.h"
#include "settings/secure_settings_service.h"
#include "settings/settings_window_service.h"
#include "shell/config.h"
#include "shell/dotenv.h"
#include "speech/speech_service.h"

namespace voxantra {
namespace {

// This is 8,388,608 bytes; the message in `run_context_builder` spells the size out as text, so
// change both together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

}  // namespace

void ensure_log_dir() {
  auto dir = paths::diagnostic_base() / paths::kDiagnosticFolder;
  auto file = dir / paths::kLogFile;
  std::error_code ec;
  // The error code overload does not throw on a file system error, and `ec` is dropped, so
  // start-up goes on without the folder. Only the parent path is created, not the log file itself.
  std::filesystem::create_directories(file.parent_path(), ec);
}

void run_context_builder(const std::function<Status<std::string>()>& build) {
  // Starts as a failure so that a build which never assigned its result could not pass for a
  // success.
  Status<std::string> result = make_err(std::string("context builder did not run"));
  // `result` and `build` are captured by reference, which holds only because this call waits for
  // the thread to finish.
  bool started = run_on_thread_with_stack(kContextStack, [&] { result = build(); });
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  if (!result) {
    std::fprintf(stderr, "failed to build the application context: %s\n", result.error().c_str());
    // `_Exit` runs no destructors or exit handlers and need not flush streams, so the message is
    // pushed out first.
    std::fflush(stderr);
    std::_Exit(101);
  }
}

void install_services(App& app) {
  // Where the screen is read is settled once, here, for the screenshot command and every session's watcher.
  const std::filesystem::path settings_folder = AppConfig::file_in(paths::roaming_folder_or_current()).parent_path();
  // The restore token file lies in the same folder as the configuration file.
  const std::shared_ptr<ScreenSource> screen =
      make_screen_source(ScreenSessionKind::from_environment(), settings_folder / kRestoreTokenFile);
  VOX_LOG_INFO(kScreenTarget, "[SCREEN] The screen is read through {}", screen->name());
  // A copy of the default services, so setting the screen watcher leaves the shared defaults
  // unchanged.
  auto engine = std::make_shared<EngineServices>(*default_engine_services());
  engine->screen_watcher = screen_watcher_for(screen);
  app.services->set_service(Service::Session, std::make_shared<SessionService>(default_engine_launcher(), engine));
  app.services->set_service(Service::SettingsAndWindow, std::make_shared<SettingsAndWindowService>());
  app.services->set_service(Service::Playback, std::make_shared<PlaybackService>(app.state));
  app.services->set_service(Service::Speech, std::make_shared<SpeechService>());
  app.services->set_service(Service::History, std::make_shared<HistoryService>());
  app.services->set_service(Service::SecureSettings, std::make_shared<SecureSettingsService>(make_libsecret_store()));
  app.services->set_service(Service::ScreenCapture, make_screen_capture_service(screen));
  app.services->set_service(Service::Account, make_account_service());
  app.services->set_service(Service::AudioDevices, std::make_shared<AudioDevicesService>());
}

void setup_app(App& app, AppWindow* main_window) {
  StateSyncServices watchdog;
  // The callback copies `app.services` instead of referring to `app`, and asks for the executor
  // only when a stuck session is reported.
  watchdog.report = [services = app.services](const RelaySession& record, std::uint64_t seconds) {
    stuck_session_reporter(services->runtime().executor())(record, seconds);
  };
  // Started before the window check, so a process without a main window has its watchdog too.
  app.watchdog = start_state_sync(app.events, app.state, make_state_sync_pass(std::move(watchdog)));
  if (!main_window) return;
  // Without a known monitor the window is not moved, but it is still shown. Moving comes before
  // showing so that the window does not appear in one place and then jump.
  if (auto monitor = main_window->monitor_size()) {
    PhysicalSize size = main_window->outer_size().value_or(kFallbackWindowSize);
    main_window->set_position(main_window_position(*monitor, size));
  }
  main_window->show();
  main_window->set_focus();
}

StartupHooks default_hooks(bool automation) {
  StartupHooks hooks;
  // Built on the context-builder thread, handed to the host after the join.
  auto context = std::make_shared<AppContext>();
  hooks.build_app_context = [context] {
    *context = build_app_context(embedded_assets());
    return Status<std::string>(ok_unit());
  };
  // Holding `context` here keeps it alive as long as the hooks, which outlast the host inside
  // `run`.
  hooks.make_host = [automation, context](App& app, InvokeHandler handler) {
    WebHostOptions options;
    options.automation = automation;
    return make_web_host(app, *context, std::move(options), std::move(handler));
  };
  hooks.invoke_handler = invoke_handler;
  return hooks;
}

int run(const StartupHooks& hooks) {
  ensure_log_dir();
  (void)dotenv::load(std::filesystem::current_path());  // whatever the loader reports is dropped
  AppConfig config = AppConfig::load();
  App app{TranslateState::create(std::move(config)), std::make_shared<NullEmitter>(), nullptr, nullptr};
  install_services(app);
  run_context_builder(hooks.build_app_context);
  // Declared after `app`, which it was given by reference, so it is destroyed first.
  auto host = hooks.make_host(app, hooks.invoke_handler);
  int status = host->run(app, HostHooks{setup_app, on_window_event});
  await_session_end_reports();  // the window is gone; its session's relay hears of the end before the process goes
  // The watchdog exists only if the host called `setup_app`.
  if (app.watchdog) stop_state_sync(*app.watchdog);
  // Comes last so that lines logged by the shutdown steps above are written as well.
  logging::flush_all();
  return status;
}

}  // namespace voxantra
