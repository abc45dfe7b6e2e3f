#pragma once
// Test support: a host with no window. Window operations do nothing, the window is neither fullscreen nor
// maximized, every dialog is answered at once as dismissed or cancelled, and addresses "open". Fakes derive from it
// and override only what their test watches.
#include "host/host_operations.h"

namespace voxantra {

class NoopHost : public HostOperations {
 public:
  void close_window() override {}
  void minimize_window() override {}
  void set_fullscreen(bool) override {}
  void toggle_maximize() override {}
  bool is_fullscreen() override { return false; }
  bool is_maximized() override { return false; }
  void destroy_window() override {}
  void start_window_drag() override {}
  void send_close_requests_to_page(bool) override {}
  void keep_window_open() override {}
  void message_dialog(MessageDialogRequest, std::function<void()> done) override { done(); }
  void open_dialog(FileDialogRequest, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
  void save_dialog(FileDialogRequest, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  Status<std::string> open_url(const std::string&) override { return ok_unit(); }
};

}  // namespace voxantra
