#include "audio/mic/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/mic/tone_measure.h"

namespace voxantra {
namespace {

std::vector<std::uint8_t> tone_bytes(double freq, double amp, std::uint32_t rate, std::size_t n,
                                     std::size_t start = 0) {
  std::vector<std::uint8_t> out;
  for (std::size_t k = start; k < start + n; ++k) {
    auto s = static_cast<std::int16_t>(std::lround(amp * 32767 * std::sin(2 * std::numbers::pi * freq * k / rate)));
    out.push_back(static_cast<std::uint8_t>(s & 0xff));
    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xff));
  }
  return out;
}

TEST(Resampler, EmptyOrOneByteAnswersNothing) {
  auto r = Resampler::create(48000, 16000);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->resample({}).empty());
  std::uint8_t one = 7;
  EXPECT_TRUE(r->resample({&one, 1}).empty());
}

TEST(Resampler, RefusedRatesGiveNoResampler) { EXPECT_EQ(Resampler::create(0, 16000), nullptr); }

struct RateCase {
  std::uint32_t in_rate;
  std::size_t block;  // device block in samples
};

class ResamplerRates : public ::testing::TestWithParam<RateCase> {};

// Over a run of blocks the output count follows the rate ratio (less the converter's start-up delay) and a 1 kHz
// tone keeps its frequency and level.
TEST_P(ResamplerRates, KeepsCountToneAndLevel) {
  auto [in_rate, block] = GetParam();
  auto r = Resampler::create(in_rate, 16000);
  ASSERT_TRUE(r);
  std::vector<std::uint8_t> out;
  for (std::size_t start = 0; start < in_rate; start += block) {
    auto chunk = r->resample(tone_bytes(1000, 0.5, in_rate, block, start));
    EXPECT_EQ(chunk.size() % 2, 0u);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  const auto whole_blocks = (in_rate + block - 1) / block * block;  // the input is fed in whole blocks
  const double expected = double(whole_blocks) * 16000.0 / in_rate;
  const std::size_t sample_count = out.size() / 2;
  const double samples = double(sample_count);
  EXPECT_LE(samples, expected + 1);
  EXPECT_GE(samples, expected - 200);  // the filter's delay
  auto x = testing::i16_bytes_to_floats(out);
  auto tone = testing::measure_tone(std::span<const float>(x).subspan(1000, 12000), 16000);
  EXPECT_NEAR(tone.frequency, 1000.0, 1.0);
  EXPECT_NEAR(tone.amplitude, 0.5, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerRates,
                         ::testing::Values(RateCase{16000, 160}, RateCase{48000, 480}, RateCase{44100, 441},
                                           RateCase{44100, 1024}, RateCase{8000, 80}));

TEST(Resampler, FloatToSixteenBits) {
  struct Case {
    float in;
    std::int16_t out;
  } cases[] = {{1.0f, 32767},   {-1.0f, -32767}, {2.0f, 32767},
               {-7.0f, -32767}, {0.0f, 0},       {0.5f, 16384},  // 16383.5 rounds away from zero
               {-0.5f, -16384}};
  for (auto c : cases) EXPECT_EQ(float_to_i16(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace voxantra
