// A small X client for the window-list tests: opens one top-level window, says "ready <window id>" on standard
// output and stays until its standard input closes.
//   window_fixture [--display=NAME] [--type=normal|dock|desktop] [--no-pid] [--unmapped] [--override]
//                  [--geometry=WxH+X+Y] [--color=RRGGBB] [--title=TEXT] [--clipboard=TEXT]
// With --clipboard the window owns the CLIPBOARD selection and hands out TEXT (UTF8_STRING or STRING).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// 0xRRGGBB as a pixel of a true-colour visual of any depth (16-bit screens keep 5 or 6 bits a channel).
unsigned long pixel_of(const Visual* v, unsigned long rgb) {
  auto place = [](unsigned long value8, unsigned long mask) {
    if (!mask) return 0ul;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) ++bits;
    return ((value8 >> (8 - bits)) << shift) & mask;
  };
  return place((rgb >> 16) & 0xff, v->red_mask) | place((rgb >> 8) & 0xff, v->green_mask) |
         place(rgb & 0xff, v->blue_mask);
}

// Answers one request for the CLIPBOARD selection: the list of targets, or the text.
void answer_selection(Display* d, const XSelectionRequestEvent& req, const std::string& text) {
  const Atom targets = XInternAtom(d, "TARGETS", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = req.property != 0 ? req.property : req.target;
  if (req.target == targets) {
    const Atom list[] = {targets, utf8, XA_STRING};
    XChangeProperty(d, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list), 3);
  } else if (req.target == utf8 || req.target == XA_STRING) {
    XChangeProperty(d, req.requestor, reply.property, req.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  } else {
    reply.property = 0;
  }
  XSendEvent(d, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
  XFlush(d);
}

int main(int argc, char** argv) {
  std::string type = "normal";
  const char* display = nullptr;
  bool set_pid = true, map = true, override_redirect = false;
  unsigned width = 120, height = 80;
  int x = 10, y = 10;
  unsigned long color = 0xffffff;
  bool has_color = false;
  std::string title, clipboard;
  bool owns_clipboard = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--clipboard=", 12) == 0) {
      clipboard = argv[i] + 12;
      owns_clipboard = true;
    }
    if (std::strncmp(argv[i], "--geometry=", 11) == 0)
      std::sscanf(argv[i] + 11, "%ux%u+%d+%d", &width, &height, &x, &y);
    if (std::strncmp(argv[i], "--color=", 8) == 0) {
      color = std::strtoul(argv[i] + 8, nullptr, 16);
      has_color = true;
    }
    if (std::strncmp(argv[i], "--title=", 8) == 0) title = argv[i] + 8;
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
  attrs.background_pixel = pixel_of(DefaultVisual(d, DefaultScreen(d)), color);
  const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | (has_color ? CWBackPixel : 0), &attrs);
  if (!title.empty()) {
    XStoreName(d, w, title.c_str());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
  }
  if (set_pid) {
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  const std::string type_atom = "_NET_WM_WINDOW_TYPE_" + std::string(type == "dock"      ? "DOCK"
                                                                     : type == "desktop" ? "DESKTOP"
                                                                                         : "NORMAL");
  const Atom t = XInternAtom(d, type_atom.c_str(), False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&t), 1);
  if (map) XMapWindow(d, w);
  if (owns_clipboard) XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
  XSync(d, False);
  std::printf("ready %lu\n", static_cast<unsigned long>(w));
  std::fflush(stdout);
  // Until standard input closes, serve the selection.
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionRequest && owns_clipboard) answer_selection(d, e.xselectionrequest, clipboard);
      if (e.type == SelectionClear) owns_clipboard = false;
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & (POLLHUP | POLLERR)) break;
    if (fds[0].revents) {
      char c;
      if (read(0, &c, 1) <= 0) break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
