#include "host/placement.h"

#include <gtest/gtest.h>

namespace voxantra {
namespace {

TEST(Placement, RightEdgeVerticallyCentredNeverNegative) {
  struct Case {
    PhysicalSize monitor, window;
    PhysicalPosition expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{1920, 1080}, {400, 800}, {1500, 140}},
           {{1920, 1081}, {400, 800}, {1500, 140}},  // the half pixel is dropped
           {{1280, 800}, {486, 929}, {774, 0}},      // taller than the monitor: top edge
           {{400, 1080}, {400, 800}, {0, 140}},      // narrower than window + margin
           {{420, 1080}, {400, 800}, {0, 140}},      // exactly window + margin
           {{421, 800}, {400, 800}, {1, 0}},
           {{0, 0}, {400, 800}, {0, 0}},
       }) {
    EXPECT_EQ(main_window_position(c.monitor, c.window), c.expected)
        << c.monitor.width << "x" << c.monitor.height << " / " << c.window.width << "x" << c.window.height;
  }
}

}  // namespace
}  // namespace voxantra
