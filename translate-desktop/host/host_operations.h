#pragma once
// What the host does for the page and for commands: the window, native dialogs and opening addresses outside.
// Callable from any thread; the work happens on the GTK main thread and answers come through the callbacks.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace voxantra {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct MessageDialogRequest {
  std::string message;
  std::string title;
  std::string kind = "info";  // "info", "warning" or "error"
};

struct FileDialogRequest {
  std::string title;
  std::string default_path;
  std::vector<DialogFilter> filters;
  bool directory = false;  // open only
  bool multiple = false;   // open only
};

// How long the window waits for the page to confirm or refuse a close request before closing without it.
inline constexpr std::chrono::seconds kPageCloseAnswerLimit{3};

class HostOperations {
 public:
  virtual ~HostOperations() = default;
  virtual void close_window() = 0;
  virtual void minimize_window() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_fullscreen() = 0;
  virtual bool is_maximized() = 0;
  // Destroys the window without a close request (the application then ends).
  virtual void destroy_window() = 0;
  // The press the page saw on its drag region moves the frameless window, as soon as the pointer moves on with the
  // button held; a click there moves nothing.
  virtual void start_window_drag() = 0;
  // While on, a close request goes to the page ("close-requested") instead of closing the window. A page that
  // neither confirms (destroy_window) nor refuses (keep_window_open) within kPageCloseAnswerLimit is taken as
  // frozen, and the window closes as it would without the page's handlers.
  virtual void send_close_requests_to_page(bool on) = 0;
  // The page's handlers refused the close request it was handed: the window stays.
  virtual void keep_window_open() = 0;
  // `done` runs once the user has dismissed the dialog.
  virtual void message_dialog(MessageDialogRequest request, std::function<void()> done) = 0;
  // The chosen paths; none when cancelled.
  virtual void open_dialog(FileDialogRequest request,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void save_dialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done) = 0;
  // Hands an http, https, mailto or tel address to the system's handler; other schemes are refused.
  virtual Status<std::string> open_url(const std::string& url) = 0;
};

}  // namespace voxantra
