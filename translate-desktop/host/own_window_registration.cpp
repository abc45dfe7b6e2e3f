/*
 * Reads the X window id from the widget's GdkWindow and passes it on; a widget that has no
 * GdkWindow yet is skipped without an error.
 */
#include "host/own_window_registration.h"

#include <gdk/gdkx.h>

#include "capture/own_windows.h"

namespace voxantra {

void publish_x11_window(GtkWidget* widget) {
  GdkWindow* w = gtk_widget_get_window(widget);
  if (w && GDK_IS_X11_WINDOW(w)) publish_own_window(gdk_x11_window_get_xid(w));
}

void withdraw_x11_window(GtkWidget* widget) {
  GdkWindow* w = gtk_widget_get_window(widget);
  if (w && GDK_IS_X11_WINDOW(w)) withdraw_own_window(gdk_x11_window_get_xid(w));
}

}  // namespace voxantra
