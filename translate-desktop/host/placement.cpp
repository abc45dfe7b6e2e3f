/*
 * Subtracts sizes and clamps at 0: a 929 high window on 800 gives y -64, so 0.
 */
#include "host/placement.h"

#include <algorithm>

namespace voxantra {

PhysicalPosition main_window_position(PhysicalSize monitor, PhysicalSize window) {
  std::int32_t x = monitor.width - window.width - kMainWindowRightMargin;
  std::int32_t y = (monitor.height - window.height) / 2;  // truncates towards zero
  return {std::max(x, 0), std::max(y, 0)};
}

}  // namespace voxantra
