#include "denormal_guard.h"

#include <gtest/gtest.h>

#include <limits>

namespace voxantra::dsp {
namespace {

// Half the smallest normal float is a denormal: flushed to zero while a guard lives, kept before and after it.
float half_of_smallest_normal() {
  volatile float smallest = std::numeric_limits<float>::min();
  volatile float half = smallest * 0.5f;
  return half;
}

TEST(DenormalGuard, FlushesOnlyWhileItLivesAndNests) {
  EXPECT_GT(half_of_smallest_normal(), 0.f);
  {
    DenormalGuard outer;
    EXPECT_EQ(half_of_smallest_normal(), 0.f);
    {
      DenormalGuard inner;
      EXPECT_EQ(half_of_smallest_normal(), 0.f);
    }
    EXPECT_EQ(half_of_smallest_normal(), 0.f);  // the inner guard restored the outer one's mode
  }
  EXPECT_GT(half_of_smallest_normal(), 0.f);
}

}  // namespace
}  // namespace voxantra::dsp
