// The frameless window's resize edges: over a thin band along each side of the window the pointer takes the resize
// cursor of that edge, and a primary press there hands the resize to the window manager. The page sees neither
// (it would set its own cursor over the band and take the press as its own).
#include <optional>

#include "host/gtk_window.h"
#include "host/window_edges.h"

namespace voxantra {
namespace {

GdkWindowEdge gdk_edge(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::West: return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::East: return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case WindowEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// The edge under a pointer at (x_root, y_root); none while the window is maximised or full screen.
std::optional<WindowEdge> edge_under(const Live& live, double x_root, double y_root) {
  if (!live.window || live.maximized.load() || live.fullscreen.load()) return std::nullopt;
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(live.window));
  if (!top) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(top, &x, &y);
  return window_edge_at(x_root - x, y_root - y, gdk_window_get_width(top), gdk_window_get_height(top));
}

class EdgeCursor {
 public:
  explicit EdgeCursor(const Live& live) : live_(live) {}
  ~EdgeCursor() {
    if (shown_) g_object_unref(shown_);
    if (page_cursor_) g_object_unref(page_cursor_);
  }
  EdgeCursor(const EdgeCursor&) = delete;
  EdgeCursor& operator=(const EdgeCursor&) = delete;

  const Live& live() const { return live_; }
  bool on_edge() const { return edge_.has_value(); }

  void show(GtkWidget* view, WindowEdge edge) {
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window) return;
    GdkCursor* current = gdk_window_get_cursor(window);
    if (edge_ == edge && current == shown_) return;
    // The page's own cursor, to put back once the pointer leaves the band; the page may also have set it again
    // since (its answers to earlier moves arrive late).
    if (current != shown_) {
      if (page_cursor_) g_object_unref(page_cursor_);
      page_cursor_ = current ? GDK_CURSOR(g_object_ref(current)) : nullptr;
    }
    if (edge_ != edge || !shown_) {
      if (shown_) g_object_unref(shown_);
      const std::string name(resize_cursor_name(edge));
      shown_ = gdk_cursor_new_from_name(gdk_window_get_display(window), name.c_str());
    }
    edge_ = edge;
    gdk_window_set_cursor(window, shown_);
  }

  // The page answers pointer moves asynchronously: a cursor it sets while the pointer rests on the band (its answer
  // to a move made before) becomes the one to put back, and the edge's cursor stays.
  void keep(GdkWindow* window) {
    GdkCursor* current = gdk_window_get_cursor(window);
    if (!edge_ || !shown_ || current == shown_) return;
    if (page_cursor_) g_object_unref(page_cursor_);
    page_cursor_ = current ? GDK_CURSOR(g_object_ref(current)) : nullptr;
    gdk_window_set_cursor(window, shown_);
  }

  void hide(GtkWidget* view) {
    if (!edge_) return;
    edge_.reset();
    GdkWindow* window = gtk_widget_get_window(view);
    if (window && gdk_window_get_cursor(window) == shown_) gdk_window_set_cursor(window, page_cursor_);
  }

 private:
  const Live& live_;
  std::optional<WindowEdge> edge_;
  GdkCursor* shown_ = nullptr;
  GdkCursor* page_cursor_ = nullptr;
};

constexpr auto kHeldButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;

gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer p) {
  auto* cursor = static_cast<EdgeCursor*>(p);
  // A press that began inside the page (selecting text, moving a slider) keeps the pointer for the page.
  if ((event->state & kHeldButtons) != 0 && !cursor->on_edge()) return FALSE;
  auto edge = edge_under(cursor->live(), event->x_root, event->y_root);
  if (!edge) {
    cursor->hide(view);
    return FALSE;
  }
  cursor->show(view, *edge);
  return TRUE;
}

gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer p) {
  auto* cursor = static_cast<EdgeCursor*>(p);
  auto edge = edge_under(cursor->live(), event->x_root, event->y_root);
  if (!edge) return FALSE;
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    cursor->hide(view);
    gtk_window_begin_resize_drag(cursor->live().window, gdk_edge(*edge), 1, static_cast<int>(event->x_root),
                                 static_cast<int>(event->y_root), event->time);
  }
  return TRUE;  // every press on the band is the window's
}

gboolean on_leave(GtkWidget* view, GdkEventCrossing*, gpointer p) {
  static_cast<EdgeCursor*>(p)->hide(view);
  return FALSE;
}

void on_realize(GtkWidget* view, gpointer p) {
  GdkWindow* window = gtk_widget_get_window(view);
  if (!window) return;
  g_signal_connect(
      window, "notify::cursor",
      G_CALLBACK(+[](GdkWindow* w, GParamSpec*, gpointer state) { static_cast<EdgeCursor*>(state)->keep(w); }), p);
}

void on_unrealize(GtkWidget* view, gpointer p) {
  if (GdkWindow* window = gtk_widget_get_window(view)) g_signal_handlers_disconnect_by_data(window, p);
}

}  // namespace

void track_resize_edges(GtkWidget* widget, const Live& live) {
  auto* cursor = new EdgeCursor(live);
  g_object_set_data_full(
      G_OBJECT(widget), "voxantra-resize-edges", cursor, +[](gpointer p) { delete static_cast<EdgeCursor*>(p); });
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_motion), cursor);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_press), cursor);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(on_leave), cursor);
  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), cursor);
  g_signal_connect(widget, "unrealize", G_CALLBACK(on_unrealize), cursor);
}

}  // namespace voxantra
