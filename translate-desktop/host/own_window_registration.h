#pragma once
// Screen captures black out our windows by their X window id (dialogs follow through the window group): the host
// publishes its main window once realized and withdraws it when destroyed. No-ops off X11.
#include <gtk/gtk.h>

namespace voxantra {

void publish_x11_window(GtkWidget* widget);
void withdraw_x11_window(GtkWidget* widget);

}  // namespace voxantra
