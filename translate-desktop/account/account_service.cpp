/*
 * Answers the sign-in and update commands. Those that wait for the network run as coroutines
 * through run, while install_update goes through call, and a name that the entry point doesn't
 * know gets an error reply. One Updater serves checking, downloading and installing, so
 * install_update sees what that same object holds as verified. A successful start of the installer
 * arms a delayed exit, which first ends the running session.
 */
#include "account/account_service.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "account/installer.h"
#include "account/sign_in.h"
#include "account/updater.h"
#include "base/paths.h"
#include "session_control/session_exit.h"
#include "shell/app.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;

// Turns a result into a command reply: the error text stays an error, the value becomes a JSON
// value.
template <class T>
Reply text_reply(Result<T, std::string> r) {
  if (!r) return make_err(std::move(r).error());
  return json::Value(std::move(r).value());
}

// The ordinary shutdown before an update takes over, bounded: a running session is cancelled without waiting for
// its thread, and its engine gets a few seconds to tell the relay how long it lasted.
void end_running_session(App& app) {
  // Read before the shutdown begins: with no relay session, or one whose end was already reported,
  // the wait loop below is skipped.
  const bool reporting = app.state.relay_session.get().has_value() && !app.state.disconnect_reported->load();
  on_window_event(app, WindowEvent::Destroyed);
  await_session_end_reports();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polls every 50 ms and gives up after 3 seconds, so a relay that can't be reached delays the
  // exit but can't block it.
  while (reporting && !app.state.disconnect_reported->load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class AccountService final : public CommandService {
 public:
  explicit AccountService(AccountSettings settings)
      : settings_(std::make_shared<const AccountSettings>(std::move(settings))), updater_(settings_) {}

  Reply call(CommandCall& call) override {
    if (call.name() == "install_update") return install_update(call);
    return make_err(not_available_text(call.name()));
  }

  asio::awaitable<Reply> run(CommandCall& call) override {
    if (call.name() == "desktop_browser_auth") {
      UrlOpener opener = browser_for(call.app());
      KeyResult key = co_await desktop_browser_auth(settings_, std::move(opener));
      co_return text_reply(std::move(key));
    }
    if (call.name() == "desktop_email_login") {
      KeyResult key = co_await desktop_email_login(settings_, call.text("email"), call.text("password"));
      co_return text_reply(std::move(key));
    }
    if (call.name() == "check_for_update") {
      auto offer = co_await updater_.check_for_update();
      if (!offer) co_return make_err(std::move(offer).error());
      // Three outcomes reach the page: an error, the offer as JSON, or an empty value when there
      // is no update.
      co_return offer.value() ? offer.value()->to_json() : json::Value();
    }
    if (call.name() == "download_update") {
      auto path = co_await updater_.download_update(call.update_info("info"), call.app().events);
      co_return text_reply(std::move(path));
    }
    co_return make_err(not_available_text(call.name()));
  }

 private:
  UrlOpener browser_for(App& app) const {
    if (settings_->open_url) return settings_->open_url;
    // The lambda holds its own shared_ptr, so the host stays alive while the sign-in coroutine is
    // suspended.
    std::shared_ptr<HostOperations> host = app.host;
    return [host](const std::string& url) -> Status<std::string> {
      if (!host) return make_err(std::string("no desktop host"));
      return host->open_url(url);
    };
  }

  Reply install_update(CommandCall& call) {
    if (installing_.load()) return make_err(std::string("Failed to start installer: an update is already starting"));
    InstallPlan plan;
    plan.installer_path = paths::path_of_page_text(call.text("installerPath"));  // as download_update answered it
    plan.verified = updater_.verified();
    // An APPIMAGE that is set but empty counts as not set, and plan.appimage keeps its default.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) plan.appimage = appimage;
    auto started = start_update(plan);
    if (!started) return make_err(std::move(started).error());
    // Set only after start_update succeeded, so a failed start can be tried again.
    installing_.store(true);
    App& app = call.app();
    // The lambda refers to app without owning it, so app must live until the delayed exit has run.
    start_delayed_exit(kInstallExitDelay, [&app] { end_running_session(app); });
    return json::Value();
  }

  // Must stay declared before updater_, which is constructed from it.
  std::shared_ptr<const AccountSettings> settings_;
  Updater updater_;
  std::atomic<bool> installing_{false};
};

}  // namespace

std::shared_ptr<CommandService> make_account_service(AccountSettings settings) {
  return std::make_shared<AccountService>(std::move(settings));
}

}  // namespace voxantra
