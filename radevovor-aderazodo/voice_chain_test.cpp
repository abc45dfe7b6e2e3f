// Settings surface of the chain: starting values, clamps, band gains and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "voice_chain.h"

namespace voxantra {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Setting {
  std::string name;
  std::function<void(VoiceChain&, float)> set;
  std::function<float(const VoiceChain&)> get;
  float initial, lo, hi;
};

std::vector<Setting> all_settings() {
  return {
      {"noise_gate_threshold", &VoiceChain::noise_gate_set_threshold, &VoiceChain::noise_gate_threshold, -40, -60, 0},
      {"noise_gate_attack", &VoiceChain::noise_gate_set_attack, &VoiceChain::noise_gate_attack, 1, 0.1f, 100},
      {"noise_gate_release", &VoiceChain::noise_gate_set_release, &VoiceChain::noise_gate_release, 50, 1, 500},
      {"denoiser_threshold", &VoiceChain::denoiser_set_threshold, &VoiceChain::denoiser_threshold, -50, -80, 0},
      {"compressor_threshold", &VoiceChain::compressor_set_threshold, &VoiceChain::compressor_threshold, -20, -60, 0},
      {"compressor_ratio", &VoiceChain::compressor_set_ratio, &VoiceChain::compressor_ratio, 2, 1, 20},
      {"compressor_attack", &VoiceChain::compressor_set_attack, &VoiceChain::compressor_attack, 10, 0.1f, 100},
      {"compressor_release", &VoiceChain::compressor_set_release, &VoiceChain::compressor_release, 80, 1, 500},
      {"exciter_amount", &VoiceChain::exciter_set_amount, &VoiceChain::exciter_amount, 0.3f, 0, 1},
      {"spectral_amount", &VoiceChain::spectral_enhancer_set_amount, &VoiceChain::spectral_amount, 0.12f, 0, 1},
      {"spectral_freq", &VoiceChain::spectral_enhancer_set_frequency, &VoiceChain::spectral_freq, 10000, 2000, 16000},
      {"loudness_target", &VoiceChain::loudness_set_target, &VoiceChain::loudness_target, -16, -30, -6},
      {"limiter_threshold", &VoiceChain::limiter_set_threshold, &VoiceChain::limiter_threshold, -1, -6, 0},
      {"limiter_release", &VoiceChain::limiter_set_release, &VoiceChain::limiter_release, 10, 1, 100},
      {"breath_amount", &VoiceChain::breath_controller_set_amount, &VoiceChain::breath_amount, 0.5f, 0, 1},
  };
}

TEST(VoiceChainSettings, StartingValuesAndFlags) {
  VoiceChain chain(24000.f);
  for (const auto& s : all_settings()) EXPECT_EQ(s.get(chain), s.initial) << s.name;
  EXPECT_TRUE(chain.eq_enabled());
  EXPECT_FALSE(chain.noise_gate_enabled());
  EXPECT_FALSE(chain.denoiser_enabled());
  EXPECT_FALSE(chain.compressor_enabled());
  EXPECT_FALSE(chain.exciter_enabled());
  EXPECT_TRUE(chain.spectral_enabled());
  EXPECT_FALSE(chain.loudness_enabled());
  EXPECT_TRUE(chain.limiter_enabled());
  EXPECT_FALSE(chain.breath_enabled());
  for (float g : chain.gains()) EXPECT_EQ(g, 0.f);
  EXPECT_EQ(chain.sample_rate(), 24000.f);
}

// Below, inside and above the range, the exact bounds, NaN and infinities: NaN lands on the lower bound (the
// clamp takes the larger of the lower bound and the argument first).
TEST(VoiceChainSettings, SettersClampToTheirRange) {
  for (const auto& s : all_settings()) {
    const float mid = (s.lo + s.hi) / 2;
    const struct {
      float in, stored;
    } cases[] = {{s.lo - 1, s.lo},    {s.lo, s.lo}, {mid, mid},   {s.hi, s.hi},
                 {s.hi + 1000, s.hi}, {kNaN, s.lo}, {kInf, s.hi}, {-kInf, s.lo}};
    for (const auto& c : cases) {
      VoiceChain chain(48000.f);
      s.set(chain, c.in);
      EXPECT_EQ(s.get(chain), c.stored) << s.name << " given " << c.in;
    }
  }
}

TEST(VoiceChainSettings, BandGainsClampAndIgnoreUnknownBands) {
  VoiceChain chain(48000.f);
  const struct {
    std::size_t band;
    float in, stored;
  } cases[] = {{0, 15.f, 12.f}, {1, -20.f, -12.f}, {2, 3.5f, 3.5f}, {9, kNaN, -12.f}, {4, 0.f, 0.f}};
  for (const auto& c : cases) {
    chain.set_gain(c.band, c.in);
    EXPECT_EQ(chain.gains()[c.band], c.stored) << "band " << c.band;
  }
  const auto before = chain.gains();
  chain.set_gain(10, 6.f);
  chain.set_gain(1000, 6.f);
  EXPECT_EQ(chain.gains(), before);
}

TEST(VoiceChainSettings, SetAllGainsUsesAtMostTenValuesInOrder) {
  VoiceChain chain(48000.f);
  std::vector<float> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  chain.set_all_gains(twelve);
  EXPECT_EQ(chain.gains(), (std::array<float, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  std::vector<float> three = {-1, 20, -3};
  chain.set_all_gains(three);
  EXPECT_EQ(chain.gains(), (std::array<float, 10>{-1, 12, -3, 4, 5, 6, 7, 8, 9, 10}));

  chain.set_all_gains({});
  EXPECT_EQ(chain.gains(), (std::array<float, 10>{-1, 12, -3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(VoiceChainSettings, FlagsRoundTrip) {
  VoiceChain chain(24000.f);
  const std::vector<std::pair<std::function<void(VoiceChain&, bool)>, std::function<bool(const VoiceChain&)>>> flags = {
      {&VoiceChain::set_eq_enabled, &VoiceChain::eq_enabled},
      {&VoiceChain::set_noise_gate_enabled, &VoiceChain::noise_gate_enabled},
      {&VoiceChain::set_denoiser_enabled, &VoiceChain::denoiser_enabled},
      {&VoiceChain::set_compressor_enabled, &VoiceChain::compressor_enabled},
      {&VoiceChain::set_exciter_enabled, &VoiceChain::exciter_enabled},
      {&VoiceChain::set_spectral_enabled, &VoiceChain::spectral_enabled},
      {&VoiceChain::set_loudness_enabled, &VoiceChain::loudness_enabled},
      {&VoiceChain::set_limiter_enabled, &VoiceChain::limiter_enabled},
      {&VoiceChain::set_breath_enabled, &VoiceChain::breath_enabled},
  };
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const bool was = flags[i].second(chain);
    flags[i].first(chain, !was);
    EXPECT_EQ(flags[i].second(chain), !was) << "flag " << i;
    // Only that flag moved.
    for (std::size_t j = 0; j < flags.size(); ++j) {
      if (j == i) continue;
      EXPECT_EQ(flags[j].second(VoiceChain(24000.f)), flags[j].second(chain)) << "flag " << j;
    }
    flags[i].first(chain, was);
  }
}

TEST(VoiceChainProcess, EmptyBlockChangesNothingAndResetKeepsSettings) {
  VoiceChain chain(24000.f);
  chain.set_gain(3, 6.f);
  chain.compressor_set_ratio(4.f);
  chain.set_compressor_enabled(true);
  chain.process({});
  std::vector<float> block(480, 0.25f);
  chain.process(block);
  chain.reset();
  EXPECT_EQ(chain.gains()[3], 6.f);
  EXPECT_EQ(chain.compressor_ratio(), 4.f);
  EXPECT_TRUE(chain.compressor_enabled());
}

// After a reset the chain behaves exactly like a new one with the same settings.
TEST(VoiceChainProcess, ResetClearsEverySignalState) {
  auto configure = [](VoiceChain& c) {
    c.set_all_gains(std::vector<float>{6, -3, 4, 0, 2, -6, 5, 3, -2, 8});
    c.set_noise_gate_enabled(true);
    c.set_denoiser_enabled(true);
    c.set_compressor_enabled(true);
    c.set_exciter_enabled(true);
    c.set_loudness_enabled(true);
    c.set_breath_enabled(true);
  };
  std::vector<float> signal(4800);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    signal[i] = 0.6f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * std::sin(0.9f * static_cast<float>(i));
  }
  VoiceChain used(48000.f), fresh(48000.f);
  configure(used);
  configure(fresh);
  std::vector<float> warmup = signal;
  used.process(warmup);
  used.reset();
  std::vector<float> a = signal, b = signal;
  used.process(a);
  fresh.process(b);
  EXPECT_EQ(a, b);
}

TEST(VoiceChainProcess, NonFiniteInputDoesNotPoisonTheChain) {
  VoiceChain chain(24000.f);
  chain.set_compressor_enabled(true);
  std::vector<float> block(480, 0.1f);
  block[10] = std::numeric_limits<float>::quiet_NaN();
  block[20] = kInf;
  chain.process(block);
  std::vector<float> next(480, 0.1f);
  chain.process(next);
  for (float x : next) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace voxantra
