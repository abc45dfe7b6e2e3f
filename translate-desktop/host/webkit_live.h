#pragma once
// What the window and the page are while they exist, shared by the parts of the GTK/WebKit host. Cleared when the
// window is destroyed, so late callbacks find nothing.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <optional>

namespace voxantra {

struct Live {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The primary button's press on the page while it is held, for a drag of the frameless window.
  struct Press {
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> press;
  // The page took that press as one on its drag region: once the pointer moves past the drag threshold with the
  // button still held, the window manager moves the window (main thread only).
  bool drag_armed = false;
  // Kept from the window's state events, readable from any thread.
  std::atomic<bool> fullscreen{false};
  std::atomic<bool> maximized{false};
  // The page has close-request handlers (main thread only).
  bool close_to_page = false;
  // The source that closes the window when the page leaves a close request unanswered (0: none armed).
  guint close_answer_timer = 0;
  // When the page's process last ended and the page was loaded again (main thread only; monotonic microseconds).
  std::optional<gint64> reloaded_after_crash_at;
};

}  // namespace voxantra
