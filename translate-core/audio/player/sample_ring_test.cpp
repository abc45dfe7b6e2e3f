/*
 * Checks the sample ring for order, partial writes and wrap-around, then the playback ring's
 * overflow queue, and last both ring halves on two threads. The single-threaded cases use rings of
 * 4 or 5 slots so that a few samples already fill and wrap them.
 */
#include "audio/player/sample_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "audio/player/playback_ring.h"

namespace voxantra {
namespace {

TEST(SampleRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
  auto [w, r] = make_sample_ring(5);
  const float a[] = {1, 2, 3, 4};
  EXPECT_EQ(w.write(a), 4u);
  float out[3];
  EXPECT_EQ(r.read(out), 3u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 3);
  const float b[] = {5, 6, 7, 8, 9};
  EXPECT_EQ(w.write(b), 4u);  // 4 free of 5
  EXPECT_TRUE(w.full());
  float rest[8];
  ASSERT_EQ(r.read(rest), 5u);
  // 5 to 8 went into slots 4, 0, 1 and 2, so this read starts at slot 3 and crosses the end of the
  // storage; 9 was refused.
  EXPECT_EQ(std::vector<float>(rest, rest + 5), (std::vector<float>{4, 5, 6, 7, 8}));
  float x;
  EXPECT_FALSE(r.pop(x));
}

TEST(PlaybackRing, WhatDoesNotFitWaitsInOrderAndNothingIsDropped) {
  auto [w, r] = make_sample_ring(4);
  PlaybackRing ring{w, {}};
  std::vector<float> big = {1, 2, 3, 4, 5, 6};
  push_to_ring(ring, big);
  EXPECT_EQ(ring.writer.size(), 4u);
  EXPECT_EQ(ring.overflow, (std::deque<float>{5, 6}));
  float out[3];
  r.read({out, 1});
  push_to_ring(ring, std::vector<float>{7});  // the waiting 5 goes first, then 7 waits behind 6
  EXPECT_EQ(ring.overflow, (std::deque<float>{6, 7}));
  // Takes 2, 3 and 4, which leaves 5 in the ring and three free slots for the waiting 6 and 7.
  r.read(out);
  drain_overflow(ring);
  EXPECT_TRUE(ring.overflow.empty());
  float all[4];
  ASSERT_EQ(r.read(all), 3u);
  EXPECT_EQ(std::vector<float>(all, all + 3), (std::vector<float>{5, 6, 7}));
  EXPECT_EQ(ring.queued(), 0u);
}

// Minutes of audio through a small ring between two threads in random block sizes: every sample arrives once, in
// order, whole. Run under ThreadSanitizer as well.
TEST(SampleRingSoak, ProducerAndConsumerThreadsLoseAndTearNothing) {
  // 8,640,000 samples stay below 2^24 = 16,777,216, so no value repeats and a lost or doubled
  // sample makes the comparisons after it fail.
  constexpr std::uint64_t kSamples = 48000ull * 180;  // three minutes at 48 kHz
  auto [w, r] = make_sample_ring(4800);
  // Exact as floats: below 2^24, and each value carries its position.
  auto value = [](std::uint64_t i) { return static_cast<float>(i % (1u << 24)); };
  std::thread producer([&w = w, &value] {
    std::mt19937 rng(1);
    std::vector<float> block;
    std::uint64_t next = 0;
    while (next < kSamples) {
      // Blocks hold 1 to 1200 samples; the last is trimmed so that the total is exactly kSamples,
      // the count the reader waits for.
      block.resize(std::min<std::uint64_t>(1 + rng() % 1200, kSamples - next));
      for (std::size_t k = 0; k < block.size(); ++k) block[k] = value(next + k);
      std::size_t done = 0;
      while (done < block.size()) {
        // A full ring takes only part of the block, so the rest is offered again from where it
        // stopped.
        std::size_t n = w.write(std::span<const float>(block).subspan(done));
        if (n == 0) std::this_thread::yield();
        done += n;
      }
      next += block.size();
    }
  });
  std::mt19937 rng(2);
  std::vector<float> buf(1500);
  std::uint64_t got = 0;
  std::uint64_t wrong = 0;
  while (got < kSamples) {
    std::size_t n = r.read(std::span<float>(buf).first(1 + rng() % buf.size()));
    if (n == 0) std::this_thread::yield();
    for (std::size_t k = 0; k < n; ++k) wrong += buf[k] != value(got + k);
    got += n;
  }
  producer.join();
  EXPECT_EQ(got, kSamples);
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(r.empty());
}

}  // namespace
}  // namespace voxantra
