/*
 * Wraps the real HostOperations so that a test driver is not left waiting on a message dialog, nor
 * on a save dialog when a path was given. Window operations, open dialogs and URLs are forwarded
 * to the wrapped object unchanged. A dialog answered here runs its done callback inside the call
 * itself, so the callback finishes before message_dialog or save_dialog returns.
 */
#include "host/automation_dialogs.h"

#include <cstdlib>
#include <utility>

#include "base/chosen_paths.h"
#include "base/log.h"

namespace voxantra {
namespace {

class AutomationDialogs final : public HostOperations {
 public:
  AutomationDialogs(std::shared_ptr<HostOperations> inner, std::optional<std::string> save_path)
      : inner_(std::move(inner)), save_path_(std::move(save_path)) {}

  void close_window() override { inner_->close_window(); }
  void minimize_window() override { inner_->minimize_window(); }
  void set_fullscreen(bool fullscreen) override { inner_->set_fullscreen(fullscreen); }
  void toggle_maximize() override { inner_->toggle_maximize(); }
  bool is_fullscreen() override { return inner_->is_fullscreen(); }
  bool is_maximized() override { return inner_->is_maximized(); }
  void destroy_window() override { inner_->destroy_window(); }
  void start_window_drag() override { inner_->start_window_drag(); }
  void send_close_requests_to_page(bool on) override { inner_->send_close_requests_to_page(on); }
  void keep_window_open() override { inner_->keep_window_open(); }

  // The wrapped host never hears of the request; only its kind reaches the log.
  void message_dialog(MessageDialogRequest request, std::function<void()> done) override {
    VOX_LOG_INFO(logging::target::kApp, "[HOST] {} message dialog dismissed for the test driver", request.kind);
    done();
  }

  void open_dialog(FileDialogRequest request,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    inner_->open_dialog(std::move(request), std::move(done));
  }

  void save_dialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done) override {
    // Without a path the real dialog takes over the callback, so done is handed on rather than run
    // here.
    if (!save_path_) return inner_->save_dialog(std::move(request), std::move(done));
    // Recorded before done runs, so that work the callback starts already finds the path among the
    // chosen ones.
    chosen_paths::remember(*save_path_);  // the test driver's path stands in for the user's pick
    done(save_path_);
  }

  Status<std::string> open_url(const std::string& url) override { return inner_->open_url(url); }

 private:
  std::shared_ptr<HostOperations> inner_;
  std::optional<std::string> save_path_;
};

}  // namespace

std::shared_ptr<HostOperations> automation_dialogs(std::shared_ptr<HostOperations> inner,
                                                   std::optional<std::string> save_path) {
  return std::make_shared<AutomationDialogs>(std::move(inner), std::move(save_path));
}

std::optional<std::string> test_save_path_from_environment() {
  const char* value = std::getenv(kTestSavePathVariable);
  // A variable set to an empty text counts as unset, so it cannot make save dialogs answer an
  // empty path.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace voxantra
