/*
 * Tests for the time-frequency grid and the engine that runs on it. The grid tests check sizes and
 * windows directly, then configure an engine and create a handle through the C interface for each
 * rate, so both must derive the same numbers. The engine tests look at the state left by
 * configure() and then drive the interval loop of analyse, synthesise, read and consume, write and
 * advance.
 */
#include "stft_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stft_grid.h"
#include "stretch.h"

namespace voxantra::stretch {
namespace {

TEST(StftGridTest, FftSizeRule) {
  const struct {
    unsigned block;
    unsigned fft;
  } cases[] = {{2880, 3072}, {5760, 6144}, {5292, 6144}, {1920, 2048}, {960, 1024}, {2646, 3072}, {3840, 4096},
               {20, 32},     {1, 4},       {2, 4},       {3, 4},       {4, 4},      {320, 320}};
  for (const auto& c : cases) EXPECT_EQ(fft_size_for_block(c.block), c.fft) << "block " << c.block;
  // The sweep covers lengths the table skips: the size must hold the block, be a multiple of 4,
  // and leave 1, 3 or 5 once its factors of two are divided out.
  for (unsigned block = 1; block <= 20000; ++block) {
    const unsigned n = fft_size_for_block(block);
    unsigned odd = n;
    while (odd % 2 == 0) odd /= 2;
    ASSERT_GE(n, block);
    ASSERT_EQ(n % 4, 0u);
    ASSERT_TRUE(odd == 1 || odd == 3 || odd == 5) << "block " << block << " size " << n;
  }
}

TEST(StftGridTest, GridForEachRate) {
  const struct {
    float rate;
    unsigned block, interval, fft, bins, ring;
    int64_t latency;
  } cases[] = {
      {24000, 2880, 720, 3072, 1536, 3601, 1440},  {48000, 5760, 1440, 6144, 3072, 7201, 2880},
      {44100, 5292, 1323, 6144, 3072, 6616, 2646}, {22050, 2646, 661, 3072, 1536, 3308, 1323},
      {16000, 1920, 480, 2048, 1024, 2401, 960},   {8000, 960, 240, 1024, 512, 1201, 480},
  };
  // In these rows the ring is block + interval + 1 samples (2880 + 720 + 1 = 3601) and the latency
  // is half a block. At 22050 the interval is 661.5 truncated to 661.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const Grid grid = grid_for_rate(c.rate);
    EXPECT_EQ(grid.block, c.block);
    EXPECT_EQ(grid.interval, c.interval);
    StftEngine engine;
    engine.configure(1, grid.block, grid.interval);
    EXPECT_EQ(engine.fft_size(), c.fft);
    EXPECT_EQ(engine.bins(), c.bins);
    EXPECT_EQ(engine.ring_length(), c.ring);
    StretchHandle* handle = stretch_create(1, c.rate);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(stretch_latency(handle), c.latency);
    stretch_destroy(handle);
  }
}

// Refused arguments give a null handle, and the null handle is then accepted by the latency and
// destroy calls.
TEST(StftGridTest, UnusableRatesCreateNothing) {
  EXPECT_EQ(stretch_create(1, 10.0f), nullptr);  // interval below one sample
  EXPECT_EQ(stretch_create(0, 24000.0f), nullptr);
  EXPECT_EQ(stretch_create(1, std::nanf("")), nullptr);
  EXPECT_EQ(stretch_latency(nullptr), 0);
  stretch_destroy(nullptr);
}

TEST(StftGridTest, WindowIsSymmetricAndItsSquaresOverlapToOne) {
  EXPECT_NEAR(bessel_i0(0.0), 1.0, 1e-12);
  EXPECT_NEAR(bessel_i0(5.7356178), 52.854, 0.001);
  // The pair 2646 and 661 does not divide evenly: 4 x 661 = 2644, so phases 0 and 1 overlap five
  // samples and the others four.
  for (const auto& [block, interval] : {std::pair{2880u, 720u}, std::pair{2646u, 661u}, std::pair{5760u, 1440u}}) {
    SCOPED_TRACE(block);
    const std::vector<float> w = overlap_window(block, interval);
    ASSERT_EQ(w.size(), block);
    for (unsigned i = 0; i < block; ++i) ASSERT_NEAR(w[i], w[block - 1 - i], 1e-6f);
    for (unsigned p = 0; p < interval; ++p) {
      double sum = 0.0;
      for (unsigned i = p; i < block; i += interval) sum += double(w[i]) * w[i];
      ASSERT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
  }
}

TEST(StftEngineTest, AfterResetTheOutputIsSilentAndTheNormaliserHoldsATenthOfTheFoldedSums) {
  StftEngine engine;
  engine.configure(2, 2880, 720);
  const std::vector<float>& w = engine.window();
  const double n = engine.fft_size();
  EXPECT_EQ(engine.output_position(), 720u);
  EXPECT_EQ(engine.input_position(), 2880u);
  for (unsigned offset = 0; offset < 2880; ++offset) {
    const unsigned p = (engine.output_position() + offset) % 2880;
    double folded = 0.0;
    // Positions below 720 are read last and get only the floor. From 720 on, the seed folds the
    // window products one interval apart: position 720 sums samples 720, 1440 and 2160, position
    // 2160 only itself.
    if (p >= 720) {
      for (unsigned i = p; i < 2880; i += 720) folded += double(w[i]) * w[i] * n;
    }
    const double expected = 0.1 * folded + 1e-30;
    ASSERT_NEAR(engine.normaliser()[p], expected, 1e-4 * n) << "position " << p;
    ASSERT_EQ(engine.read_output(0, offset), 0.0f);
    ASSERT_EQ(engine.read_output(1, offset), 0.0f);
  }
}

TEST(StftEngineTest, AnalysisAndSynthesisOfASteadySignalReturnItDelayedByOneBlock) {
  const unsigned block = 96, interval = 24;
  StftEngine engine;
  engine.configure(1, block, interval);
  std::vector<float> in(2000), out;
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.3f * i) + 0.25f * std::cos(1.7f * i);
  for (std::size_t at = 0; at + interval <= in.size(); at += interval) {
    engine.analyse(0, 0);
    engine.synthesise(0);
    // Only the first interval after a synthesis is final, since following blocks still add to the
    // rest.
    for (unsigned i = 0; i < interval; ++i) {
      out.push_back(engine.read_output(0, 0));
      engine.consume_one();
    }
    engine.write_input(0, &in[at], interval);
    engine.advance_input(interval);
  }
  // The block analysed at time t starts at input t - 96 and is added from output t on, hence the
  // delay. Checking starts at 288, past the seeded start.
  for (std::size_t i = 3 * block; i < out.size(); ++i) ASSERT_NEAR(out[i], in[i - block], 1e-4f) << i;
}

}  // namespace
}  // namespace voxantra::stretch
