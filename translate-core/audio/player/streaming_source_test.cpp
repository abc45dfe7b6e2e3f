#include "audio/player/streaming_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace voxantra {
namespace {

struct Fixture {
  explicit Fixture(std::uint32_t rate) : rate(rate) {
    auto [w, r] = make_sample_ring(rate);
    writer = w;
    source = std::make_unique<StreamingSource>(r, done, rate);
  }
  std::vector<float> take(std::size_t n) {
    std::vector<float> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(*source->next_sample());
    return out;
  }
  std::uint32_t rate;
  RingWriter writer;
  std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<StreamingSource> source;
};

struct Durations {
  std::uint32_t rate, hold, fade, crossfade;
};

class Underrun : public ::testing::TestWithParam<Durations> {};

// The ring runs dry mid-speech: the last sample is held, falls along a raised cosine, then silence; new data is
// cross-faded in from the last output.
TEST_P(Underrun, HoldsFadesAndCrossFades) {
  auto [rate, hold, fade, crossfade] = GetParam();
  Fixture f(rate);
  f.writer.write(std::vector<float>(10, 0.5f));
  EXPECT_EQ(f.take(10), std::vector<float>(10, 0.5f));
  EXPECT_EQ(f.take(hold), std::vector<float>(hold, 0.5f));
  auto tail = f.take(fade);
  for (std::uint32_t i = 0; i < fade; ++i) {
    float want = static_cast<float>((0.5 + 0.5 * std::cos(std::numbers::pi * i / fade)) * 0.5);
    ASSERT_NEAR(tail[i], want, 1e-6) << i;
  }
  EXPECT_EQ(f.take(100), std::vector<float>(100, 0.0f));
  f.writer.write(std::vector<float>(crossfade + 5, 0.8f));
  auto in = f.take(crossfade + 5);
  float previous = 0.0f;  // the last output before the data came back
  for (std::uint32_t k = 0; k < crossfade; ++k) {
    // Each output moves from the previous one towards 0.8 with a weight rising (k + 1) / L.
    float want = previous + (0.8f - previous) * (float(k + 1) / float(crossfade));
    ASSERT_NEAR(in[k], want, 1e-5) << k;
    previous = in[k];
  }
  EXPECT_EQ(in[crossfade], 0.8f);
}

INSTANTIATE_TEST_SUITE_P(Rates, Underrun,
                         ::testing::Values(Durations{24000, 2400, 1200, 720}, Durations{48000, 4800, 2400, 1440}));

TEST(StreamingSource, ASecondUnderrunDuringTheCrossFadeHoldsTheLastSampleRead) {
  Fixture f(24000);
  f.writer.write(std::vector<float>{0.5f});
  f.take(1 + 2400 + 1200 + 10);  // played, held, faded, silent
  f.writer.write(std::vector<float>{0.9f, 0.9f});
  auto x = f.take(3);  // two cross-faded samples, then the ring is dry again
  EXPECT_LT(x[1], 0.9f);
  EXPECT_EQ(x[2], 0.9f);  // the hold starts from 0.9 (read), not from the faded output
}

TEST(StreamingSource, EndsOnlyAfterTheRemainingSamplesWhenDone) {
  Fixture f(24000);
  f.writer.write(std::vector<float>{0.1f, 0.2f, 0.3f});
  f.done->store(true);
  EXPECT_EQ(f.source->next_sample(), 0.1f);
  EXPECT_EQ(f.source->next_sample(), 0.2f);
  EXPECT_EQ(f.source->next_sample(), 0.3f);
  EXPECT_FALSE(f.source->next_sample().has_value());
  EXPECT_EQ(f.source->channels(), 1u);
  EXPECT_EQ(f.source->sample_rate(), 24000u);
}

}  // namespace
}  // namespace voxantra
