// Visible top-level windows from X11. With a window manager that keeps the EWMH client list, its managed windows
// are the top-level windows; without one (a bare X server) they are the root's mapped children.
#include "capture/window_owners.h"
#include "capture/x11_util.h"

namespace voxantra {
namespace {

using namespace x11;

bool is_shell_window(Display* d, const Atoms& atoms, Window w) {
  return has_window_type(d, atoms, w, atoms.type_desktop) || has_window_type(d, atoms, w, atoms.type_dock);
}

}  // namespace

std::set<std::uint32_t> visible_window_owners(const std::string& display_name) {
  std::set<std::uint32_t> owners;
  std::lock_guard<std::mutex> lock(enumeration_mutex());
  DisplayPtr display(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str()));
  if (!display) return owners;
  Display* d = display.get();
  QuietErrors quiet(d);
  const Atoms atoms = intern_atoms(d);
  const Window root = DefaultRootWindow(d);

  for (Window w : top_level_windows(d, atoms, root)) {
    if (is_shell_window(d, atoms, w)) continue;
    const auto pid = read_longs(d, w, atoms.wm_pid, XA_CARDINAL);
    if (pid && !pid->empty() && pid->front() != 0) owners.insert(static_cast<std::uint32_t>(pid->front()));
  }
  XSync(d, False);  // collect the errors of our requests while our handler is still in place
  return owners;
}

}  // namespace voxantra
