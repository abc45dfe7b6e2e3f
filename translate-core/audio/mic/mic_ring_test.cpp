#include "audio/mic/mic_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace voxantra {
namespace {

std::vector<std::int16_t> read_up_to(MicRing& ring, std::size_t n) {
  std::vector<std::int16_t> out(n);
  out.resize(ring.read(out));
  return out;
}

std::vector<std::int16_t> counting(std::int16_t from, std::size_t n) {
  std::vector<std::int16_t> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(MicRing, ReadsInOrderAcrossTheWrapAndKeepsTheNewestWhenLapped) {
  MicRing ring(8);
  ring.write(counting(1, 5));
  EXPECT_EQ(read_up_to(ring, 3), counting(1, 3));
  ring.write(counting(6, 5));  // wraps
  EXPECT_EQ(ring.available(), 7u);
  EXPECT_EQ(read_up_to(ring, 100), counting(4, 7));
  EXPECT_EQ(read_up_to(ring, 100), std::vector<std::int16_t>{});

  ring.write(counting(11, 6));
  ring.write(counting(17, 6));  // the reader is lapped: the oldest four are gone
  EXPECT_EQ(ring.available(), 8u);
  EXPECT_EQ(read_up_to(ring, 100), counting(15, 8));
  ring.write(counting(100, 20));  // longer than the ring: its newest samples
  EXPECT_EQ(read_up_to(ring, 100), counting(112, 8));
}

// A writer on its own thread laps a slow reader over and over: every read is a run of consecutive samples (never a
// mixture of an old lap and a new one), and runs only move forward.
TEST(MicRing, ConcurrentReadsAreNeverTorn) {
  MicRing ring(64);
  constexpr std::int64_t kTotal = 2'000'000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::mt19937 rng(11);
    std::vector<std::int16_t> block;
    for (std::int64_t next = 0; next < kTotal;) {
      const auto n = static_cast<std::int64_t>(rng() % 90 + 1);
      block.clear();
      for (std::int64_t k = 0; k < n; ++k) block.push_back(static_cast<std::int16_t>((next + k) % 30000));
      ring.write(block);
      next += n;
    }
    done = true;
  });
  std::int64_t reads = 0;
  std::int64_t samples = 0;
  std::int16_t last = -1;
  for (bool finished = false; !finished;) {
    finished = done.load();
    std::vector<std::int16_t> out(std::size_t(1 + reads % 40));
    out.resize(ring.read(out));
    for (std::size_t k = 1; k < out.size(); ++k) {
      ASSERT_EQ(out[k], (out[k - 1] + 1) % 30000) << "read " << reads;
    }
    if (!out.empty()) {
      ASSERT_NE(out.front(), last) << "a sample read twice";
      last = out.back();
    }
    samples += static_cast<std::int64_t>(out.size());
    ++reads;
  }
  writer.join();
  EXPECT_GT(samples, 0);
}

}  // namespace
}  // namespace voxantra
