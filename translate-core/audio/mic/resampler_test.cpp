#include "audio/mic/resampler.h"

#include <gtest/gtest.h>

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>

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

// The filter is the Speex design at quality 10: block after block it hands out as many samples as the platform's
// Speex converter does, each within one step of its value once both are rounded to 16 bits. A wrong band edge,
// window, length, phase or start shows as differences of hundreds of steps.
TEST(Resampler, FollowsTheSpeexConverterAtQualityTen) {
  for (const std::uint32_t in_rate : {48000u, 44100u, 32000u, 22050u, 16000u, 11025u, 8000u, 96000u}) {
    SCOPED_TRACE(in_rate);
    auto ours = Resampler::create(in_rate, 16000);
    ASSERT_TRUE(ours);
    int err = 0;
    std::unique_ptr<SpeexResamplerState, void (*)(SpeexResamplerState*)> speex(
        speex_resampler_init(1, in_rate, 16000, Resampler::kQuality, &err), speex_resampler_destroy);
    ASSERT_TRUE(speex);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 6000.0f);
    const std::size_t block = in_rate / 100;
    std::vector<std::int16_t> in(block), out(ours->max_output());
    std::vector<float> in_f(block), out_f(4096);
    std::size_t compared = 0, differing = 0;
    for (int b = 0; b < 100; ++b) {
      for (std::size_t k = 0; k < block; ++k) {
        in[k] = static_cast<std::int16_t>(std::clamp(noise(rng), -32768.0f, 32767.0f));
        in_f[k] = static_cast<float>(in[k]) / 32768.0f;
      }
      const std::size_t n = ours->resample_into(in, out);
      auto in_len = static_cast<spx_uint32_t>(block);
      auto out_len = static_cast<spx_uint32_t>(out_f.size());
      speex_resampler_process_float(speex.get(), 0, in_f.data(), &in_len, out_f.data(), &out_len);
      ASSERT_EQ(n, out_len) << "block " << b;
      for (std::size_t k = 0; k < n; ++k) {
        const int step = std::abs(out[k] - float_to_i16(out_f[k]));
        ASSERT_LE(step, 1) << "block " << b << " sample " << k;
        differing += step != 0;
        ++compared;
      }
    }
    EXPECT_LT(differing, compared / 100);  // only where the two round a value near a half step differently
  }
}

TEST(Resampler, FloatToSixteenBits) {
  struct Case {
    float in;
    std::int16_t out;
  } cases[] = {{1.0f, 32767},   {-1.0f, -32767}, {2.0f, 32767},
               {-7.0f, -32767}, {0.0f, 0},       {0.5f, 16384},  // 16383.5 rounds away from zero
               {-0.5f, -16384}};
  for (auto c : cases) EXPECT_EQ(float_to_i16(c.in), c.out) << c.in;
  // Every value near each step and each half step agrees with the rounding of the library.
  for (int step = -32800; step <= 32800; ++step) {
    for (const float offset : {-0.5f, -0.49999997f, -0.25f, 0.0f, 0.25f, 0.49999997f, 0.5f}) {
      const float in = (static_cast<float>(step) + offset) / 32767.0f;
      const float expected = std::clamp(std::round(std::clamp(in, -1.0f, 1.0f) * 32767.0f), -32768.0f, 32767.0f);
      ASSERT_EQ(float_to_i16(in), static_cast<std::int16_t>(expected)) << in;
    }
  }
}

}  // namespace
}  // namespace voxantra
