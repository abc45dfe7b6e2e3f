// Processing allocates nothing: every C++ allocation of this test binary is counted while a block runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "voice_chain.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace voxantra {
namespace {

TEST(VoiceChainProcess, AllocatesNothingWhileProcessing) {
  VoiceChain chain(48000.f);
  for (const auto& stage : chain::kStages) chain.settings().set_enabled(stage.key, true);
  std::vector<float> block(1920, 0.2f);
  allocations = 0;
  counting = true;
  for (int round = 0; round < 20; ++round) {
    chain.settings().set_gain(static_cast<std::size_t>(round) % 10,
                              static_cast<float>(round) - 10.f);  // bands join mid-run
    if (round == 10) chain.reset();
    chain.process(block);
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace voxantra
