#pragma once
// CPU time of the calling thread: both chains are timed with the same clock.
#include <ctime>

namespace voxantra::bench {

inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace voxantra::bench
