#pragma once
// Test support: the application's top-level window on the test services' X server, unmapped and mapped again from
// outside as a window manager does when it minimises and restores it (there is no window manager under Xvfb; GTK
// takes an unmap it did not ask for as being minimised), and asked to close as the window manager's close does.
// A window that goes away while it is being read is skipped: Xlib's default answer to that error ends the process.
#include <sys/types.h>

#include <vector>

namespace voxantra::x11 {

// Unmaps the viewable top-level windows whose _NET_WM_PID is `pid`; answers the windows it unmapped.
std::vector<unsigned long> unmap_toplevels(pid_t pid);
// Maps these windows again.
void map_again(const std::vector<unsigned long>& windows);
// The viewable top-level windows whose _NET_WM_PID is `pid`.
std::vector<unsigned long> toplevels_of(pid_t pid);
// Asks each of these windows to close as a window manager does (WM_DELETE_WINDOW).
void request_close(const std::vector<unsigned long>& windows);

}  // namespace voxantra::x11
