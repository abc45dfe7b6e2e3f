/*
 * Finds a process's top-level windows on the X server and unmaps, maps or asks them to close from
 * outside the application. Each public call opens its own connection and does nothing, or answers
 * an empty list, when that fails. Window ids are server-wide, so a list from one call stays usable
 * in the next.
 */
#include "host/x11_toplevel.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "capture/x11_util.h"

namespace voxantra::x11 {
namespace {

bool has_pid(Display* d, Window w, Atom pid_atom, pid_t pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) != Success) {
    return false;
  }
  // Xlib hands back format 32 items as unsigned longs, even where a long has 64 bits, hence the
  // cast before narrowing to pid_t.
  bool match = data && type == XA_CARDINAL && format == 32 && count == 1 &&
               static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  if (data) XFree(data);
  return match;
}

std::vector<unsigned long> viewable_toplevels(Display* d, pid_t pid) {
  std::vector<unsigned long> out;
  // True means look up only: if no client has ever interned the name, no window can carry the
  // property.
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return out;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attrs{};
    // Skips a window destroyed since the tree was read, and override-redirect ones such as menus
    // and tooltips, which a window manager leaves alone.
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.override_redirect) continue;
    if (attrs.map_state == IsViewable && has_pid(d, children[i], pid_atom, pid)) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

}  // namespace

std::vector<unsigned long> toplevels_of(pid_t pid) {
  QuietConnection d;
  if (!d) return {};
  return viewable_toplevels(d.get(), pid);
}

std::vector<unsigned long> unmap_toplevels(pid_t pid) {
  QuietConnection d;
  if (!d) return {};
  std::vector<unsigned long> out = viewable_toplevels(d.get(), pid);
  for (unsigned long w : out) XUnmapWindow(d.get(), w);
  // Waits until the server has handled the unmaps, so they have taken effect when the caller gets
  // the list.
  XSync(d.get(), False);
  return out;
}

void request_close(const std::vector<unsigned long>& windows) {
  QuietConnection d;
  if (!d) return;
  const Atom protocols = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(d.get(), "WM_DELETE_WINDOW", False);
  for (unsigned long w : windows) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(delete_window);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(d.get(), w, False, NoEventMask, &e);
  }
  XSync(d.get(), False);
}

void map_again(const std::vector<unsigned long>& windows) {
  QuietConnection d;
  if (!d) return;
  for (unsigned long w : windows) XMapWindow(d.get(), w);
  XSync(d.get(), False);
}

}  // namespace voxantra::x11
