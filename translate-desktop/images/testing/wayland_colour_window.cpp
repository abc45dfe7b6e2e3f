// Test fixture: a native Wayland window (never XWayland) painted one colour all over, the kind of window X11 cannot
// see. Usage: wayland_colour_window RRGGBB. Prints "ready" once the window has been drawn; ends when its standard
// input closes.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double red = 0, green = 0, blue = 0;
bool told = false;

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_paint(cr);
  return TRUE;
}

void on_after_paint(GdkFrameClock*, gpointer) {
  if (told) return;
  told = true;
  std::puts("ready");
  std::fflush(stdout);
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]).size() != 6) {
    std::fputs("usage: wayland_colour_window RRGGBB\n", stderr);
    return 2;
  }
  const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
  red = static_cast<double>((rgb >> 16) & 0xff) / 255.0;
  green = static_cast<double>((rgb >> 8) & 0xff) / 255.0;
  blue = static_cast<double>(rgb & 0xff) / 255.0;
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no Wayland display\n", stderr);
    return 3;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Wayland colour");
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (clock) g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
