// Processing allocates nothing: every C++ allocation of this test binary is counted while a block runs.
#include <gtest/gtest.h>

#include <vector>

#include "testing/allocation_counter.h"
#include "voice_chain.h"

namespace voxantra {
namespace {

TEST(VoiceChainProcess, AllocatesNothingWhileProcessing) {
  VoiceChain chain(48000.f);
  for (const auto& stage : chain::kStages) chain.settings().set_enabled(stage.key, true);
  std::vector<float> block(1920, 0.2f);
  const long before = testing::allocation_count();
  for (int round = 0; round < 20; ++round) {
    chain.settings().set_gain(static_cast<std::size_t>(round) % 10,
                              static_cast<float>(round) - 10.f);  // bands join mid-run
    if (round == 10) chain.reset();
    chain.process(block);
  }
  EXPECT_EQ(testing::allocation_count(), before);
}

}  // namespace
}  // namespace voxantra
