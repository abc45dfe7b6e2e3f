// A small X client for the window-list tests: opens one top-level window, says "ready <window id>" on standard
// output and stays until its standard input closes.
//   window_fixture [--display=NAME] [--type=normal|dock|desktop] [--no-pid] [--unmapped] [--override]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string type = "normal";
  const char* display = nullptr;
  bool set_pid = true, map = true, override_redirect = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--type=", 7) == 0) type = argv[i] + 7;
    if (std::strncmp(argv[i], "--display=", 10) == 0) display = argv[i] + 10;
    if (std::strcmp(argv[i], "--no-pid") == 0) set_pid = false;
    if (std::strcmp(argv[i], "--unmapped") == 0) map = false;
    if (std::strcmp(argv[i], "--override") == 0) override_redirect = true;
  }
  // A busy shared test server may turn a connection away for a moment.
  Display* d = nullptr;
  for (int i = 0; i < 50 && !d; ++i) {
    d = XOpenDisplay(display);
    if (!d) usleep(20000);
  }
  if (!d) {
    std::fprintf(stderr, "window_fixture: cannot open display %s\n", XDisplayName(display));
    return 2;
  }
  XSetWindowAttributes attrs{};
  attrs.override_redirect = override_redirect ? True : False;
  const Window w = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 120, 80, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attrs);
  if (set_pid) {
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  const std::string type_atom = "_NET_WM_WINDOW_TYPE_" + std::string(type == "dock" ? "DOCK"
                                                                    : type == "desktop" ? "DESKTOP"
                                                                                        : "NORMAL");
  const Atom t = XInternAtom(d, type_atom.c_str(), False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&t), 1);
  if (map) XMapWindow(d, w);
  XSync(d, False);
  std::printf("ready %lu\n", static_cast<unsigned long>(w));
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  XCloseDisplay(d);
  return 0;
}
