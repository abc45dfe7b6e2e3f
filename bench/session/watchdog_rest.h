#pragma once
// The state-sync watchdog at rest (no session, nothing to decide) over a few seconds, against a thread that only
// waits 200 ms at a time the same way: the on-CPU time of each thread as the scheduler counts it. Prints
// "RATIO watchdog_rest_vs_timed_wait".
#include <chrono>

namespace voxantra::bench {

void watchdog_rest_figures(std::chrono::seconds length);

}  // namespace voxantra::bench
