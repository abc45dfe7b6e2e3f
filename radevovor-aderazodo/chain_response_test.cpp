// Frequency responses of the high-pass and the equalizer, measured with steady sines.
#include <gtest/gtest.h>

#include <cmath>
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
  const auto [rate, gain] = GetParam();
  for (std::size_t k = 0; k < chain::kBandCount; ++k) {
    const float centre = chain::kBandCentresHz[k];
    if (centre >= rate / 2) continue;
    auto measure = [&](float band_gain, float f) {
      VoiceChain chain(rate);
      chain.set_spectral_enabled(false);
      chain.set_limiter_enabled(false);
      chain.set_gain(k, band_gain);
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
                         ::testing::Values(BandCase{48000.f, 12.f}, BandCase{48000.f, -12.f},
                                           BandCase{48000.f, 5.5f}, BandCase{24000.f, 12.f},
                                           BandCase{24000.f, -7.f}));

// The 16 kHz band at or above half the rate would be unstable as designed; it stays flat instead.
TEST(EqualizerBands, TopBandAtOrAboveNyquistStaysFlat) {
  for (float rate : {24000.f, 32000.f}) {
    VoiceChain boosted(rate), flat(rate);
    boosted.set_gain(9, 12.f);
    EXPECT_EQ(boosted.gains()[9], 12.f);  // stored and reported as set
    std::vector<float> a(static_cast<std::size_t>(rate) * 2), b;
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = 0.3f * std::sin(0.7f * static_cast<float>(i)) * std::cos(0.013f * static_cast<float>(i));
    b = a;
    run_in_blocks(boosted, a);
    run_in_blocks(flat, b);
    EXPECT_EQ(a, b) << rate;
  }
}

// With the equalizer on and flat (also after bands went back to 0 dB) the chain only has the high-pass left.
TEST(FlatChain, IsTransparentAcrossTheSpeechBand) {
  for (float rate : {24000.f, 48000.f}) {
    for (float f : {250.f, 500.f, 1000.f, 2000.f, 4000.f, 8000.f}) {
      VoiceChain chain(rate);
      chain.set_spectral_enabled(false);
      chain.set_all_gains(std::vector<float>(10, 9.f));
      std::vector<float> warm(4800, 0.1f);
      chain.process(warm);
      chain.set_all_gains(std::vector<float>(10, 0.f));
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
  chain.set_limiter_enabled(false);
  chain.spectral_enhancer_set_amount(1.f);
  chain.spectral_enhancer_set_frequency(4000.f);
  const double low = gain_db(chain, 300.f, 0.1f);
  const double high = gain_db(chain, 12000.f, 0.1f);
  EXPECT_NEAR(low, 0.0, 0.3);
  EXPECT_GT(high, 2.0);
}

}  // namespace
}  // namespace voxantra
