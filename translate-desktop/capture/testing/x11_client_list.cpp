#include "capture/testing/x11_client_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace voxantra::testing {

bool publish_client_list(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const Window w = window;
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&w), 1);
  XCloseDisplay(d);  // flushes
  return true;
}

}  // namespace voxantra::testing
