// The bounded buffer between a capture thread and its consumer.
#include "audio/pcm_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace voxantra {
namespace {

// The odd step 7 runs through 256 different bytes before repeating, and a new seed for each block
// shifts them, so misplaced bytes show.
std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

TEST(PcmBuffer, NeverMoreThanTheLimitAndTheNewestBytesStay) {
  struct Case {
    std::vector<std::size_t> appends;
  };
  // Totals below, at and above the limit; in the last case the final 5 bytes push out the first 5
  // of the 160000, which had already displaced the 3.
  const Case cases[] = {{{100, 200}}, {{160000}}, {{159999, 2}}, {{100000, 100000}}, {{200000}}, {{3, 160000, 5}}};
  for (const auto& c : cases) {
    PcmBuffer buffer(160000, 16384);
    std::vector<std::uint8_t> all;
    std::uint8_t seed = 1;
    for (std::size_t n : c.appends) {
      const auto bytes = pattern(n, seed++);
      buffer.append(bytes);
      all.insert(all.end(), bytes.begin(), bytes.end());
      EXPECT_LE(buffer.size(), 160000u);
    }
    const auto kept = buffer.take_all();
    const std::size_t want = std::min<std::size_t>(all.size(), 160000);
    ASSERT_EQ(kept.size(), want);
    // `all` drops nothing, so its tail is what the buffer must hold.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.end() - static_cast<std::ptrdiff_t>(want)));
    EXPECT_EQ(buffer.size(), 0u);
  }
}

}  // namespace
}  // namespace voxantra
