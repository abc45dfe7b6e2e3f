// The screen watcher's cost while nothing changes: one pass (capture of the primary screen, the 96 × 54 luma
// thumbnail, the comparison with the last frame sent) on an X server of its own at 1920 × 1080, CPU over 200
// passes, counted for this process and for the X server (which copies the screen for us). The peer is the bare
// minimum any screen watcher pays: one XShmGetImage of the same screen into a segment made once. Output ends with
// "RATIO" lines; lower is better.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "capture/screen_capture.h"
#include "capture/testing/child_process.h"
#include "images/screen_watcher.h"
// After our headers: Xlib's macros (Status, None, Bool) would rename their declarations.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

using namespace voxantra;
constexpr int kPasses = 200;
constexpr double kWatchPeriodSeconds = 2.0;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// utime + stime of another process, from /proc.
double other_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Cost {
  double ours = 0;    // CPU seconds of this process per pass
  double server = 0;  // CPU seconds of the X server per pass
  double wall = 0;    // seconds per pass
  double total() const { return ours + server; }
};

template <class F>
Cost measure(pid_t server, F pass) {
  pass();  // warm up
  const double c0 = process_cpu_seconds(), s0 = other_cpu_seconds(server);
  const auto w0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kPasses; ++i) pass();
  Cost cost;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count() / kPasses;
  cost.ours = (process_cpu_seconds() - c0) / kPasses;
  cost.server = (other_cpu_seconds(server) - s0) / kPasses;
  return cost;
}

void print(const char* name, const Cost& c) {
  std::printf("%-34s ours %7.3f ms  X server %7.3f ms  total %7.3f ms  wall %7.3f ms\n", name, c.ours * 1e3,
              c.server * 1e3, c.total() * 1e3, c.wall * 1e3);
}

}  // namespace

int main() {
  // -noreset: a desktop always has other clients; without them Xvfb would rebuild itself each time our pass
  // closes its connection, which no desktop does.
  auto xvfb = testing::ChildProcess::start(
      {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-br", "-noreset"});
  if (!xvfb) {
    std::fprintf(stderr, "watcher_bench: cannot start Xvfb\n");
    return 1;
  }
  const auto number = xvfb->read_line();
  if (!number) return 1;
  const std::string display = ":" + *number;

  // The watcher's pass on an unchanged screen.
  const auto first = capture_primary_screen(display);
  if (!first || first->width != 1920 || first->height != 1080) {
    std::fprintf(stderr, "watcher_bench: the screen cannot be read\n");
    return 1;
  }
  const auto last_sent = screen_fingerprint(*first);
  std::size_t unchanged = 0;
  const Cost ours = measure(xvfb->pid(), [&] {
    auto screen = capture_primary_screen(display);
    if (screen && changed_positions(last_sent, screen_fingerprint(*screen)) <= kUnchangedPositions) ++unchanged;
  });
  if (unchanged != kPasses + 1) std::fprintf(stderr, "watcher_bench: the screen changed during the run\n");
  // Its parts: the capture alone, and the thumbnail with the comparison alone.
  const Cost capture_only = measure(xvfb->pid(), [&] { (void)capture_primary_screen(display); });
  const Cost thumb_only = measure(xvfb->pid(), [&] {
    if (changed_positions(last_sent, screen_fingerprint(*first)) <= kUnchangedPositions) ++unchanged;
  });

  // The peer: one XShmGetImage of the same screen, connection and segment made once.
  Display* d = XOpenDisplay(display.c_str());
  if (!d || !XShmQueryExtension(d)) {
    std::fprintf(stderr, "watcher_bench: no MIT-SHM on the server\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap,
                                  nullptr, &shm, 1920, 1080);
  shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(d, &shm);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  const Cost bare = measure(xvfb->pid(), [&] { XShmGetImage(d, DefaultRootWindow(d), image, 0, 0, AllPlanes); });
  XShmDetach(d, &shm);
  XDestroyImage(image);
  shmdt(shm.shmaddr);
  XCloseDisplay(d);

  std::printf("watcher_bench: %d passes on an unchanged 1920 x 1080 screen (Xvfb %s)\n", kPasses, display.c_str());
  print("watcher pass (capture+thumb+cmp)", ours);
  print("  of which the capture", capture_only);
  print("  of which thumbnail and compare", thumb_only);
  print("bare XShmGetImage", bare);
  std::printf("RATIO watcher_pass_cpu_per_period %.5f\n", ours.total() / kWatchPeriodSeconds);
  std::printf("RATIO watcher_pass_vs_bare_capture %.3f\n", ours.total() / bare.total());
  return 0;
}
