#pragma once
// The window side of the GTK host: the operations the page and the commands ask of the one window and its native
// dialogs (any thread; the work runs on the main thread), placement, and the window itself.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/app_context.h"
#include "host/host_operations.h"
#include "host/webkit_live.h"
#include "shell/app.h"

namespace voxantra {

class GtkHostOperations final : public HostOperations {
 public:
  explicit GtkHostOperations(std::shared_ptr<Live> live) : live_(std::move(live)) {}

  void close_window() override;
  void minimize_window() override;
  void set_fullscreen(bool fullscreen) override;
  void toggle_maximize() override;
  bool is_fullscreen() override { return live_->fullscreen.load(); }
  bool is_maximized() override { return live_->maximized.load(); }
  void destroy_window() override;
  void send_close_requests_to_page(bool on) override;
  void keep_window_open() override;
  void start_window_drag() override;
  Status<std::string> open_url(const std::string& url) override;

  // The native dialogs (gtk_dialogs.cpp).
  void message_dialog(MessageDialogRequest request, std::function<void()> done) override;
  void open_dialog(FileDialogRequest request,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save_dialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done) override;

 private:
  std::shared_ptr<Live> live_;
};

// Size and placement of the window for the setup hook (main thread).
class GtkMainWindow final : public AppWindow {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(window) {}

  std::optional<PhysicalSize> monitor_size() override;
  std::optional<PhysicalSize> outer_size() override;
  void set_position(PhysicalPosition position) override;
  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void set_focus() override { gtk_window_present(window_); }

 private:
  GtkWindow* window_;
};

// The top-level window from `table`, holding `content`, with the icon from `assets` when it decodes. Keeps `live`'s
// fullscreen and maximized flags from the window's state; `live` must outlive the window.
GtkWindow* new_main_window(const WindowTable& table, GtkWidget* content, const EmbeddedAssetTable& assets,
                           std::string_view icon_asset, Live& live);

// Paints the window's own background in `color`, which shows until its content has drawn.
void set_window_backdrop(GtkWindow* window, const GdkRGBA& color);

// After a close request went to the page: unless the page answers within kPageCloseAnswerLimit, the window closes
// as it would without the page's handlers (main thread; `live` must outlive the window).
void await_page_close_answer(Live& live);
// The page answered, or the window is gone (main thread).
void stop_close_answer_timer(Live& live);

// Keeps the primary-button press on `widget` in `live` while the button is held, and moves the frameless window
// once the page has armed a drag (start_window_drag) and the pointer passes the drag threshold: a click on the drag
// region stays a click (two of them maximise), and a press let go before the page answered moves nothing.
void track_drag_presses(GtkWidget* widget, Live& live);

// The resize band along the window's sides over `widget` (the view that fills the window): the edge's cursor, and a
// primary press there resizes the window through the window manager (gtk_window_edges.cpp).
void track_resize_edges(GtkWidget* widget, const Live& live);

}  // namespace voxantra
