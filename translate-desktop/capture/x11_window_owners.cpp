// Visible top-level windows from X11. With a window manager that keeps the EWMH client list, its managed windows
// are the top-level windows; without one (a bare X server) they are the root's mapped children.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/window_owners.h"

namespace voxantra {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// A window may vanish between listing and reading it; the resulting BadWindow errors of our own connection are
// expected and ignored, everybody else's errors go to the handler that was installed before.
std::mutex g_enumeration_mutex;
Display* g_quiet_display = nullptr;
XErrorHandler g_previous_handler = nullptr;

int ignore_own_errors(Display* d, XErrorEvent* e) {
  if (d == g_quiet_display) return 0;
  return g_previous_handler ? g_previous_handler(d, e) : 0;
}

class QuietErrors {
 public:
  explicit QuietErrors(Display* d) {
    g_quiet_display = d;
    g_previous_handler = XSetErrorHandler(ignore_own_errors);
  }
  ~QuietErrors() {
    XSetErrorHandler(g_previous_handler);
    g_quiet_display = nullptr;
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
};

struct Atoms {
  Atom client_list, wm_pid, wm_window_type, type_desktop, type_dock, wm_state;
};

Atoms intern_atoms(Display* d) {
  return {XInternAtom(d, "_NET_CLIENT_LIST", True),
          XInternAtom(d, "_NET_WM_PID", True),
          XInternAtom(d, "_NET_WM_WINDOW_TYPE", True),
          XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", True),
          XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", True),
          XInternAtom(d, "WM_STATE", True)};
}

// The 32-bit items of a property of the given type, or nothing when the window lacks it.
std::optional<std::vector<unsigned long>> read_longs(Display* d, Window w, Atom property, Atom type) {
  if (property == None) return std::nullopt;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1L << 16, False, type, &actual_type, &format, &count, &after, &raw) !=
      Success) {
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (actual_type != type || format != 32) return std::nullopt;
  const auto* items = reinterpret_cast<const unsigned long*>(data.get());  // format 32 arrives as longs
  return std::vector<unsigned long>(items, items + count);
}

bool has_property(Display* d, Window w, Atom property) {
  if (property == None) return false;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  const bool ok = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &actual_type, &format, &count,
                                     &after, &raw) == Success;
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  return ok && actual_type != None;
}

std::vector<Window> children_of(Display* d, Window w) {
  Window root_return = 0, parent_return = 0;
  Window* raw = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root_return, &parent_return, &raw, &count)) return {};
  std::unique_ptr<Window, XFreeDeleter> kids(raw);
  return std::vector<Window>(raw, raw + count);
}

// A reparenting window manager's frame holds the application's window (the one with WM_STATE) below it.
Window client_window(Display* d, const Atoms& atoms, Window top) {
  if (has_property(d, top, atoms.wm_state)) return top;
  for (Window child : children_of(d, top)) {
    if (has_property(d, child, atoms.wm_state)) return child;
    for (Window grandchild : children_of(d, child)) {
      if (has_property(d, grandchild, atoms.wm_state)) return grandchild;
    }
  }
  return top;
}

std::vector<Window> unmanaged_top_levels(Display* d, const Atoms& atoms, Window root) {
  std::vector<Window> out;
  for (Window w : children_of(d, root)) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) continue;
    if (attrs.override_redirect || attrs.map_state != IsViewable || attrs.c_class == InputOnly) continue;
    out.push_back(client_window(d, atoms, w));
  }
  return out;
}

bool is_shell_window(Display* d, const Atoms& atoms, Window w) {
  const auto types = read_longs(d, w, atoms.wm_window_type, XA_ATOM);
  if (!types) return false;
  for (unsigned long t : *types) {
    if ((atoms.type_desktop != None && t == atoms.type_desktop) || (atoms.type_dock != None && t == atoms.type_dock)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::set<std::uint32_t> visible_window_owners(const std::string& display_name) {
  std::set<std::uint32_t> owners;
  std::lock_guard<std::mutex> lock(g_enumeration_mutex);
  DisplayPtr display(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
  if (!display) return owners;
  Display* d = display.get();
  QuietErrors quiet(d);
  const Atoms atoms = intern_atoms(d);
  const Window root = DefaultRootWindow(d);

  const auto managed = read_longs(d, root, atoms.client_list, XA_WINDOW);
  const std::vector<Window> windows =
      managed ? std::vector<Window>(managed->begin(), managed->end()) : unmanaged_top_levels(d, atoms, root);
  for (Window w : windows) {
    if (is_shell_window(d, atoms, w)) continue;
    const auto pid = read_longs(d, w, atoms.wm_pid, XA_CARDINAL);
    if (pid && !pid->empty() && pid->front() != 0) owners.insert(static_cast<std::uint32_t>(pid->front()));
  }
  XSync(d, False);  // collect the errors of our requests while our handler is still in place
  return owners;
}

}  // namespace voxantra
