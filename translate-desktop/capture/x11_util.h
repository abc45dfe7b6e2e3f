#pragma once
// X11 helpers shared by the window-list and screen-capture backends. Backend files only: this header brings Xlib.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace voxantra::x11 {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// While alive, X errors of this connection's requests (a window vanishing between listing and reading it) are
// ignored; everybody else's go to the handler installed before. One at a time: take `enumeration_mutex()` first.
class QuietErrors {
 public:
  explicit QuietErrors(Display* d);
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
};
std::mutex& enumeration_mutex();

// A connection of its own to `display_name` (the environment's display when null) whose errors are ignored while it
// lives, under `enumeration_mutex()`; empty when the server cannot be reached. What it sent is settled before it
// closes, so a late error still finds the errors ignored.
class QuietConnection {
 public:
  explicit QuietConnection(const char* display_name = nullptr);
  ~QuietConnection();
  QuietConnection(const QuietConnection&) = delete;
  QuietConnection& operator=(const QuietConnection&) = delete;
  Display* get() const { return display_.get(); }
  explicit operator bool() const { return display_ != nullptr; }

 private:
  DisplayPtr display_;
  std::lock_guard<std::mutex> lock_;
  QuietErrors quiet_;
};

struct Atoms {
  Atom client_list, client_list_stacking, wm_pid, wm_window_type, type_desktop, type_dock, wm_state, frame_extents,
      client_leader;
};
Atoms intern_atoms(Display* d);

// The 32-bit items of a property of the given type, or nothing when the window lacks it.
std::optional<std::vector<unsigned long>> read_longs(Display* d, Window w, Atom property, Atom type);
bool has_property(Display* d, Window w, Atom property);
std::vector<Window> children_of(Display* d, Window w);
// A reparenting window manager's frame holds the application's window (the one with WM_STATE) below it.
Window client_window(Display* d, const Atoms& atoms, Window top);
// The top-level application windows: the window manager's client list, else (a bare X server) the root's mapped
// children.
std::vector<Window> top_level_windows(Display* d, const Atoms& atoms, Window root);
bool has_window_type(Display* d, const Atoms& atoms, Window w, Atom type);

}  // namespace voxantra::x11
