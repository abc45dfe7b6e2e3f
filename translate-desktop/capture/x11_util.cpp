/*
 * Lists application windows and reads their properties over Xlib, with the X errors of one
 * connection swallowed meanwhile. Xlib keeps one error handler for the whole process, so the two
 * globals below serve a single quiet connection at a time, and QuietConnection holds
 * enumeration_mutex() for its whole life to keep it so. Atoms come from intern_atoms and go into
 * the window queries. A window may vanish between two requests, so a failed request reads as
 * nothing, false or an empty list.
 */
#include "capture/x11_util.h"

namespace voxantra::x11 {
namespace {

Display* g_quiet_display = nullptr;
XErrorHandler g_previous_handler = nullptr;

int ignore_own_errors(Display* d, XErrorEvent* e) {
  if (d == g_quiet_display) return 0;
  return g_previous_handler ? g_previous_handler(d, e) : 0;
}

}  // namespace

std::mutex& enumeration_mutex() {
  static std::mutex m;
  return m;
}

// Two of these alive at once would make ignore_own_errors its own previous handler, and an error
// from another display would then recurse without end.
QuietErrors::QuietErrors(Display* d) {
  g_quiet_display = d;
  g_previous_handler = XSetErrorHandler(ignore_own_errors);
}

QuietErrors::~QuietErrors() {
  XSetErrorHandler(g_previous_handler);
  g_quiet_display = nullptr;
}

// Members are built as display, lock, handler and destroyed in reverse, so the old handler is back
// before the lock is released and the connection closes last.
QuietConnection::QuietConnection(const char* display_name)
    : display_(XOpenDisplay(display_name)), lock_(enumeration_mutex()), quiet_(display_.get()) {}

QuietConnection::~QuietConnection() {
  if (display_) XSync(display_.get(), False);
}

// The order must match the fields of Atoms. True means an atom unknown to the server comes back as
// None instead of being created, and the readers below take None as absent.
Atoms intern_atoms(Display* d) {
  return {XInternAtom(d, "_NET_CLIENT_LIST", True),
          XInternAtom(d, "_NET_CLIENT_LIST_STACKING", True),
          XInternAtom(d, "_NET_WM_PID", True),
          XInternAtom(d, "_NET_WM_WINDOW_TYPE", True),
          XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", True),
          XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", True),
          XInternAtom(d, "WM_STATE", True),
          XInternAtom(d, "_NET_FRAME_EXTENTS", True),
          XInternAtom(d, "WM_CLIENT_LEADER", True)};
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
  // A property that exists but is empty gives an empty vector, not nullopt, so an empty client
  // list still counts as managed in top_level_windows.
  return std::vector<unsigned long>(items, items + count);
}

bool has_property(Display* d, Window w, Atom property) {
  if (property == None) return false;
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  // A length of zero fetches no data; the type alone tells whether the property exists.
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

namespace {

std::vector<Window> unmanaged_top_levels(Display* d, const Atoms& atoms, Window root) {
  std::vector<Window> out;
  for (Window w : children_of(d, root)) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) continue;
    // Override-redirect windows, such as menus and tooltips, bypass the window manager; input-only
    // ones have nothing to show.
    if (attrs.override_redirect || attrs.map_state != IsViewable || attrs.c_class == InputOnly) continue;
    out.push_back(client_window(d, atoms, w));
  }
  return out;
}

}  // namespace

std::vector<Window> top_level_windows(Display* d, const Atoms& atoms, Window root) {
  const auto managed = read_longs(d, root, atoms.client_list, XA_WINDOW);
  return managed ? std::vector<Window>(managed->begin(), managed->end()) : unmanaged_top_levels(d, atoms, root);
}

bool has_window_type(Display* d, const Atoms& atoms, Window w, Atom type) {
  if (type == None) return false;
  const auto types = read_longs(d, w, atoms.wm_window_type, XA_ATOM);
  if (!types) return false;
  for (unsigned long t : *types) {
    if (t == type) return true;
  }
  return false;
}

}  // namespace voxantra::x11
