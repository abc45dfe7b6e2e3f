/*
 * Hands every caller the same clock, created on first use.
 */
#include "base/clock.h"

namespace voxantra {

std::shared_ptr<Clock> system_clock() {
  static auto clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace voxantra
