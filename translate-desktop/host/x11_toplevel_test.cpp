#include "host/x11_toplevel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

// Xlib after gtest: its macros (None, Bool) break gtest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace voxantra {
namespace {

Window marked_window(Display* d) {
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  const unsigned long pid = static_cast<unsigned long>(getpid());
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XChangeProperty(d, w, pid_atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  return w;
}

// Another client maps and destroys windows marked with this process's id as fast as the server takes them, so the
// list keeps meeting windows that were there when it asked for the tree and are gone when it reads them. One marked
// window stays throughout and is in every answer.
TEST(X11Toplevels, WindowsThatGoAwayWhileListedAreSkipped) {
  Display* churn = XOpenDisplay(nullptr);
  if (!churn) GTEST_SKIP() << "no X server";
  const Window kept = marked_window(churn);
  XSync(churn, False);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread maker([&] {
    while (!stop.load()) {
      Window made[64];
      for (Window& w : made) w = marked_window(churn);
      XSync(churn, False);
      for (Window w : made) XDestroyWindow(churn, w);
      XSync(churn, False);
      rounds.fetch_add(1);
    }
  });
  int with_kept = 0;
  constexpr int kLists = 150;
  for (int i = 0; i < kLists; ++i) {
    const auto found = x11::toplevels_of(getpid());
    with_kept += static_cast<int>(std::count(found.begin(), found.end(), kept));
  }
  stop = true;
  maker.join();
  EXPECT_GT(rounds.load(), 20) << "the windows hardly churned, so little was raced";
  EXPECT_EQ(with_kept, kLists);
  XDestroyWindow(churn, kept);
  XCloseDisplay(churn);
  EXPECT_TRUE(x11::toplevels_of(getpid()).empty());
}

}  // namespace
}  // namespace voxantra
