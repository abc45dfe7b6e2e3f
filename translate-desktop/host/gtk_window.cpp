/*
 * Carries out what is asked of the window, builds it, and follows its state and pointer. Apart
 * from opening a URL, the operations are queued to the main thread, each task holding the shared
 * Live and checking there that what it needs still exists. Live is also where the signal handlers
 * meet the operations: window state events write the fullscreen and maximized flags, and a drag
 * needs both a held press from the handlers and an arming from the page. A close request sent to
 * the page starts a timer, which closes the window unless it is stopped first.
 */
#include "host/gtk_window.h"

#include <chrono>

#include "base/log.h"
#include "host/capability.h"
#include "host/gtk_support.h"

namespace voxantra {

// ---------------------------------------------------------------- window operations

void GtkHostOperations::close_window() {
  // This asks for a close as the title bar button would, so a delete-event handler can still step
  // in; destroy_window below does not ask.
  on_main_thread([live = live_] {
    if (live->window) gtk_window_close(live->window);
  });
}

void GtkHostOperations::minimize_window() {
  on_main_thread([live = live_] {
    if (live->window) gtk_window_iconify(live->window);
  });
}

void GtkHostOperations::set_fullscreen(bool fullscreen) {
  // The flag that is_fullscreen reads isn't set here: it changes when the window-state-event
  // arrives, so a caller asking straight away may still see the old state.
  on_main_thread([live = live_, fullscreen] {
    if (!live->window) return;
    if (fullscreen) gtk_window_fullscreen(live->window);
    else gtk_window_unfullscreen(live->window);
  });
}

void GtkHostOperations::toggle_maximize() {
  on_main_thread([live = live_] {
    if (!live->window) return;
    if (gtk_window_is_maximized(live->window)) gtk_window_unmaximize(live->window);
    else gtk_window_maximize(live->window);
  });
}

void GtkHostOperations::destroy_window() {
  on_main_thread([live = live_] {
    if (live->window) gtk_widget_destroy(GTK_WIDGET(live->window));
  });
}

void GtkHostOperations::send_close_requests_to_page(bool on) {
  // Queued like the other operations, so calls made in order from one thread take effect in order:
  // turning this off and then calling close_window closes with it off.
  on_main_thread([live = live_, on] { live->close_to_page = on; });
}

void GtkHostOperations::keep_window_open() {
  on_main_thread([live = live_] { stop_close_answer_timer(*live); });
}

void GtkHostOperations::start_window_drag() {
  on_main_thread([live = live_] {
    // The press is gone when the button was let go before the page's word arrived: nothing to move.
    if (live->window && live->press) live->drag_armed = true;
  });
}

// Runs in the caller's thread, because the result has to be returned. The URL is checked before
// anything is launched.
Status<std::string> GtkHostOperations::open_url(const std::string& url) {
  if (!external_url_allowed(url)) return make_err(url_not_allowed_text(url));
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    // Takes ownership of the GError, which is freed after the message has been copied into the
    // result.
    GErrorPtr error(raw);
    return make_err("Failed to open " + url + ": " + (error ? error->message : "unknown error"));
  }
  return ok_unit();
}

// ---------------------------------------------------------------- a close request the page leaves unanswered

void await_page_close_answer(Live& live) {
  if (live.close_answer_timer != 0) return;  // a second request waits for the same answer
  const auto limit_ms = static_cast<guint>(std::chrono::milliseconds(kPageCloseAnswerLimit).count());
  live.close_answer_timer = g_timeout_add(
      limit_ms,
      +[](gpointer p) -> gboolean {
        auto* state = static_cast<Live*>(p);
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first. A stale id
        // would make await_page_close_answer refuse to start a new timer and
        // stop_close_answer_timer remove a source that no longer exists.
        state->close_answer_timer = 0;
        if (!state->window) return G_SOURCE_REMOVE;
        VOX_LOG_WARN(logging::target::kApp, "[HOST] The page did not answer the close request within {} s; closing",
                     kPageCloseAnswerLimit.count());
        // A page stuck in a loop would keep its process spinning after the window has gone: end it first. Then
        // the close runs the window's own path, as if the page had no handlers.
        if (state->view) webkit_web_view_terminate_web_process(state->view);
        state->close_to_page = false;
        gtk_window_close(state->window);
        return G_SOURCE_REMOVE;
      },
      &live);
}

void stop_close_answer_timer(Live& live) {
  // An id of 0 means no timer is running, so this may be called at any time and more than once.
  if (live.close_answer_timer == 0) return;
  g_source_remove(live.close_answer_timer);
  live.close_answer_timer = 0;
}

// ---------------------------------------------------------------- placement

std::optional<PhysicalSize> GtkMainWindow::monitor_size() {
  // There is no GdkWindow until the widget is realized, so the size is unknown before that.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK gives the geometry in logical pixels: 1920 by 1080 at scale 2 is 3840 by 2160 physical.
  return PhysicalSize{geometry.width * scale, geometry.height * scale};
}

std::optional<PhysicalSize> GtkMainWindow::outer_size() {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return std::nullopt;
  GdkRectangle frame;
  // The frame extents include the window manager's decorations, where there are any.
  gdk_window_get_frame_extents(gdk, &frame);
  int scale = gdk_window_get_scale_factor(gdk);
  if (frame.width <= 1 || frame.height <= 1) return std::nullopt;  // not laid out yet
  return PhysicalSize{frame.width * scale, frame.height * scale};
}

void GtkMainWindow::set_position(PhysicalPosition position) {
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // GTK moves in logical pixels, so this reverses the scaling of the sizes above. The division
  // drops the remainder: x = 101 at scale 2 moves to 50.
  gtk_window_move(window_, position.x / scale, position.y / scale);
}

// ---------------------------------------------------------------- the window

namespace {

void set_window_icon(GtkWindow* window, const EmbeddedAssetTable& assets, std::string_view icon_asset) {
  std::string key(icon_asset);
  auto bytes = assets.load(key);
  // The icon is optional: when the asset is missing or doesn't decode, the window simply goes
  // without.
  if (!bytes) return;
  GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), bytes->data(), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    // The pixbuf belongs to the loader; the window takes its own reference, so the loader can go
    // at the end of the function.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, icon);
  } else {
    // GdkPixbuf warns when a loader is released without having been closed, so the failure path
    // closes it too; on a loader already closed this does nothing.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
}

}  // namespace

void set_window_backdrop(GtkWindow* window, const GdkRGBA& color) {
  GText text(gdk_rgba_to_string(&color));
  GRef<GtkCssProvider> provider(gtk_css_provider_new());
  // An opaque red gives "window { background-color: rgb(255,0,0); }".
  const std::string css = std::string("window { background-color: ") + text.get() + "; }";
  if (!gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr)) return;
  // The provider is added to this window's own style context, so other windows keep their
  // background. The context holds a reference, which lets the local one go.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Returns the window with its content shown but the window itself still hidden, so the caller can
// place it before showing it.
GtkWindow* new_main_window(const WindowTable& table, GtkWidget* content, const EmbeddedAssetTable& assets,
                           std::string_view icon_asset, Live& live) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  std::string title(table.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_default_size(window, table.width, table.height);
  GdkGeometry hints{};
  hints.min_width = table.min_width;
  hints.min_height = table.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, table.decorations);
  gtk_window_set_resizable(window, table.resizable);
  gtk_window_set_focus_on_map(window, table.focus);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_window_icon(window, assets, icon_asset);
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show(content);
  g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer p) {
                     auto* state = static_cast<Live*>(p);
                     // The event carries the whole new state, so both flags also follow changes
                     // made by the window manager or the user, not just those asked for here.
                     state->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     state->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   &live);
  return window;
}

void track_drag_presses(GtkWidget* widget, Live& live) {
  g_signal_connect(widget, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer p) {
                     auto* state = static_cast<Live*>(p);
                     // GTK reports a double click as two plain presses plus a GDK_2BUTTON_PRESS;
                     // the type test leaves out that extra event.
                     if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
                       Live::Press press;
                       press.x_root = static_cast<int>(event->x_root);
                       press.y_root = static_cast<int>(event->y_root);
                       press.time = event->time;
                       state->press = press;
                       // An arming belongs to one press: a late one from the press before must not
                       // move the window on this one.
                       state->drag_armed = false;
                     }
                     return FALSE;  // the page sees every press
                   }),
                   &live);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer p) {
                     auto* state = static_cast<Live*>(p);
                     if (event->button == 1) {
                       state->press.reset();
                       state->drag_armed = false;
                     }
                     return FALSE;
                   }),
                   &live);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(+[](GtkWidget* view, GdkEventMotion* event, gpointer p) {
                     auto* state = static_cast<Live*>(p);
                     if (!state->drag_armed || !state->press || !state->window) return FALSE;
                     // If the release never reached this widget, the press is still stored; the
                     // event's own button mask shows that the button is up.
                     if ((event->state & GDK_BUTTON1_MASK) == 0) return FALSE;
                     // Copied, because the stored press is reset below before its values are used.
                     const Live::Press press = *state->press;
                     if (!gtk_drag_check_threshold(view, press.x_root, press.y_root, static_cast<int>(event->x_root),
                                                   static_cast<int>(event->y_root))) {
                       return FALSE;
                     }
                     // The window manager takes the pointer from here; the release goes to it, not to the page.
                     state->drag_armed = false;
                     state->press.reset();
                     // The move starts from where and when the button went down, not from the
                     // current pointer position, so the distance covered before the threshold
                     // isn't lost.
                     gtk_window_begin_move_drag(state->window, 1, press.x_root, press.y_root, press.time);
                     return FALSE;
                   }),
                   &live);
}

}  // namespace voxantra
