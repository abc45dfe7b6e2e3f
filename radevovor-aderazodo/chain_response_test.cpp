// Frequency responses of the high-pass and the equalizer, measured with steady sines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "chain_test_signals.h"

namespace voxantra {
namespace {

using namespace voxantra::testing;

class HighPass : public ::testing::TestWithParam<float> {};

TEST_P(HighPass, IsThreeDecibelsDownAt80HzAndPassesSpeech) {
  const float rate = GetParam();
  auto gain = [&](float f) {
    VoiceChain chain(rate);
    all_stages_off(chain);
    return gain_db(chain, f);
  };
  EXPECT_NEAR(gain(80.f), -3.0, 0.1);
  EXPECT_LT(gain(20.f), -20.0);
  EXPECT_LT(gain(40.f), -11.0);
  for (float f : {250.f, 500.f, 1000.f, 3000.f, 8000.f}) EXPECT_NEAR(gain(f), 0.0, 0.1) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, HighPass, ::testing::Values(24000.f, 48000.f));

struct BandCase {
  float rate;
  float gain;
};

class EqualizerBands : public ::testing::TestWithParam<BandCase> {};

// Each band moves its centre by its gain, measured against the same chain with that band flat, and leaves
// frequencies two octaves away nearly alone.
TEST_P(EqualizerBands, EachBandMovesItsCentreByItsGain) {
  // Plain names: the lambda below uses them, and clang-tidy's parser cannot capture a structured binding.
  const float rate = GetParam().rate;
  const float gain = GetParam().gain;
  for (std::size_t k = 0; k < chain::kBandCount; ++k) {
    const float centre = chain::kBandCentresHz[k];
    if (centre >= rate / 2) continue;
    auto measure = [&](float band_gain, float f) {
      VoiceChain chain(rate);
      chain.settings().set_enabled(chain::Stage::SpectralEnhancer, false);
      chain.settings().set_enabled(chain::Stage::Limiter, false);
      chain.settings().set_gain(k, band_gain);
      return gain_db(chain, f, 0.05f);
    };
    EXPECT_NEAR(measure(gain, centre) - measure(0.f, centre), gain, 0.05) << "band " << k << " at " << rate;
    if (centre / 4 > 20.f) {
      EXPECT_LT(std::fabs(measure(gain, centre / 4) - measure(0.f, centre / 4)), std::fabs(gain) / 4)
          << "band " << k << " two octaves below";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RatesAndGains, EqualizerBands,
                         ::testing::Values(BandCase{48000.f, 12.f}, BandCase{48000.f, -12.f}, BandCase{48000.f, 5.5f},
                                           BandCase{24000.f, 12.f}, BandCase{24000.f, -7.f}));

// The 16 kHz band at or above half the rate would be unstable as designed; it stays flat instead.
TEST(EqualizerBands, TopBandAtOrAboveNyquistStaysFlat) {
  for (float rate : {24000.f, 32000.f}) {
    VoiceChain boosted(rate), flat(rate);
    boosted.settings().set_gain(9, 12.f);
    EXPECT_EQ(boosted.settings().gains()[9], 12.f);  // stored and reported as set
    std::vector<float> a(static_cast<std::size_t>(rate) * 2), b;
    for (std::size_t i = 0; i < a.size(); ++i)
      a[i] = 0.3f * std::sin(0.7f * static_cast<float>(i)) * std::cos(0.013f * static_cast<float>(i));
    b = a;
    run_in_blocks(boosted, a);
    run_in_blocks(flat, b);
    EXPECT_EQ(a, b) << rate;
  }
}

// A plain model of the equalizer as designed: every band always runs, with its own four states, starting flat.
class ReferenceEqualizer {
 public:
  explicit ReferenceEqualizer(double rate) : rate_(rate) {}
  void set_gain(std::size_t k, double g) {
    const double w0 = 2 * std::numbers::pi * chain::kBandCentresHz[k] / rate_;
    const double alpha = std::sin(w0) / 2.828, a = std::pow(10.0, g / 40);
    c_[k] = {1 + alpha * a, -2 * std::cos(w0), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w0), 1 - alpha / a};
  }
  double step(double x) {
    for (std::size_t k = 0; k < chain::kBandCount; ++k) {
      auto& s = s_[k];
      const auto& c = c_[k];
      const double y = (c[0] * x + c[1] * s[0] + c[2] * s[1] - c[4] * s[2] - c[5] * s[3]) / c[3];
      s = {x, s[0], y, s[2]};
      x = y;
    }
    return x;
  }

 private:
  double rate_;
  std::array<std::array<double, 6>, chain::kBandCount> c_ = [] {
    std::array<std::array<double, 6>, chain::kBandCount> flat{};
    for (auto& c : flat) c = {1, 0, 0, 1, 0, 0};
    return flat;
  }();
  std::array<std::array<double, 4>, chain::kBandCount> s_{};
};

// Bands that were never set are skipped while transparent; joining mid-stream must give what running them all
// along gives.
TEST(EqualizerBands, BandsJoiningMidStreamMatchTheAlwaysRunningCascade) {
  const float rate = 48000.f;
  VoiceChain with_eq(rate), without_eq(rate);
  for (auto* c : {&with_eq, &without_eq}) {
    c->settings().set_enabled(chain::Stage::SpectralEnhancer, false);
    c->settings().set_enabled(chain::Stage::Limiter, false);
  }
  without_eq.settings().set_enabled(chain::Stage::Equalizer, false);
  ReferenceEqualizer reference(rate);
  const std::size_t order[] = {5, 0, 9, 3, 7, 1, 8, 2, 6, 4};
  const std::size_t block = 1920;
  double worst = 0;
  for (std::size_t round = 0; round < 12; ++round) {
    if (round >= 2) {
      const std::size_t k = order[(round - 2) % 10];
      const float g = (round % 2 ? 7.f : -5.f);
      with_eq.settings().set_gain(k, g);
      reference.set_gain(k, g);
    }
    auto a = sine(440.f, 0.2f, rate, block);
    for (std::size_t i = 0; i < block; ++i) a[i] += 0.1f * std::sin(0.9f * static_cast<float>(i + round * block));
    auto b = a;
    with_eq.process(a);
    without_eq.process(b);  // the high-pass alone feeds the model
    for (std::size_t i = 0; i < block; ++i) worst = std::max(worst, std::fabs(a[i] - reference.step(b[i])));
  }
  EXPECT_LT(worst, 2e-6);
}

// With the equalizer on and flat (also after bands went back to 0 dB) the chain only has the high-pass left.
TEST(FlatChain, IsTransparentAcrossTheSpeechBand) {
  for (float rate : {24000.f, 48000.f}) {
    for (float f : {250.f, 500.f, 1000.f, 2000.f, 4000.f, 8000.f}) {
      VoiceChain chain(rate);
      chain.settings().set_enabled(chain::Stage::SpectralEnhancer, false);
      chain.settings().set_all_gains(std::vector<float>(10, 9.f));
      std::vector<float> warm(4800, 0.1f);
      chain.process(warm);
      chain.settings().set_all_gains(std::vector<float>(10, 0.f));
      EXPECT_NEAR(gain_db(chain, f, 0.5f), 0.0, 0.05) << f << " Hz at " << rate;
    }
  }
}

TEST(FlatChain, DefaultChainKeepsAFullScaleSineUnderTheLimiterCeiling) {
  const float ceiling = std::pow(10.f, -1.f / 20.f);
  for (float rate : {24000.f, 48000.f}) {
    for (float f : {100.f, 440.f, 1000.f, 5000.f, 9000.f}) {
      VoiceChain chain(rate);
      auto signal = sine(f, 1.f, rate, static_cast<std::size_t>(rate / 2));
      run_in_blocks(chain, signal);
      EXPECT_LE(peak(signal), ceiling) << f << " Hz at " << rate;
    }
  }
}

TEST(SpectralEnhancer, KeepsLowsAndLiftsHighs) {
  VoiceChain chain(48000.f);
  chain.settings().set_enabled(chain::Stage::Limiter, false);
  chain.settings().set(chain::Setting::SpectralAmount, 1.f);
  chain.settings().set(chain::Setting::SpectralFreq, 4000.f);
  const double low = gain_db(chain, 300.f, 0.1f);
  const double high = gain_db(chain, 12000.f, 0.1f);
  EXPECT_NEAR(low, 0.0, 0.3);
  EXPECT_GT(high, 2.0);
}

}  // namespace
}  // namespace voxantra
