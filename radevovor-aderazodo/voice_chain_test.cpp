// Settings surface of the chain: starting values, clamps, band gains and reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "voice_chain.h"

namespace voxantra {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One expected row: the key with its starting value and bounds written out here, not read from the
// library's tables, so a change to a default or range shows up as a mismatch.
struct Setting {
  std::string name;
  chain::Setting key;
  float initial, lo, hi;
  void set(VoiceChain& c, float v) const { c.settings().set(key, v); }
  float get(const VoiceChain& c) const { return c.settings().get(key); }
};

// Kept by hand: a setting without a row here is not checked by the two tests that loop over this
// list.
std::vector<Setting> all_settings() {
  return {
      {"noise_gate_threshold", chain::Setting::NoiseGateThreshold, -40, -60, 0},
      {"noise_gate_attack", chain::Setting::NoiseGateAttack, 1, 0.1f, 100},
      {"noise_gate_release", chain::Setting::NoiseGateRelease, 50, 1, 500},
      {"denoiser_threshold", chain::Setting::DenoiserThreshold, -50, -80, 0},
      {"compressor_threshold", chain::Setting::CompressorThreshold, -20, -60, 0},
      {"compressor_ratio", chain::Setting::CompressorRatio, 2, 1, 20},
      {"compressor_attack", chain::Setting::CompressorAttack, 10, 0.1f, 100},
      {"compressor_release", chain::Setting::CompressorRelease, 80, 1, 500},
      {"exciter_amount", chain::Setting::ExciterAmount, 0.3f, 0, 1},
      {"spectral_amount", chain::Setting::SpectralAmount, 0.12f, 0, 1},
      {"spectral_freq", chain::Setting::SpectralFreq, 10000, 2000, 16000},
      {"loudness_target", chain::Setting::LoudnessTarget, -16, -30, -6},
      {"limiter_threshold", chain::Setting::LimiterThreshold, -1, -6, 0},
      {"limiter_release", chain::Setting::LimiterRelease, 10, 1, 100},
      {"breath_amount", chain::Setting::BreathAmount, 0.5f, 0, 1},
  };
}

TEST(VoiceChainSettings, StartingValuesAndFlags) {
  VoiceChain chain(24000.f);
  for (const auto& s : all_settings()) EXPECT_EQ(s.get(chain), s.initial) << s.name;
  EXPECT_TRUE(chain.settings().enabled(chain::Stage::Equalizer));
  EXPECT_FALSE(chain.settings().enabled(chain::Stage::NoiseGate));
  EXPECT_FALSE(chain.settings().enabled(chain::Stage::Denoiser));
  EXPECT_FALSE(chain.settings().enabled(chain::Stage::Compressor));
  EXPECT_FALSE(chain.settings().enabled(chain::Stage::Exciter));
  EXPECT_TRUE(chain.settings().enabled(chain::Stage::SpectralEnhancer));
  EXPECT_FALSE(chain.settings().enabled(chain::Stage::Loudness));
  EXPECT_TRUE(chain.settings().enabled(chain::Stage::Limiter));
  EXPECT_FALSE(chain.settings().enabled(chain::Stage::Breath));
  // Zero is also what the chain's designed gains start from, so an untouched band is never
  // designed and stays out of the equalizer's running list.
  for (float g : chain.settings().gains()) EXPECT_EQ(g, 0.f);
  EXPECT_EQ(chain.sample_rate(), 24000.f);
}

// Below, inside and above the range, the exact bounds, NaN and infinities: NaN lands on the lower bound (the
// clamp takes the larger of the lower bound and the argument first).
TEST(VoiceChainSettings, SettersClampToTheirRange) {
  for (const auto& s : all_settings()) {
    // Lies strictly inside the range and must come back unchanged, for example -30 for a range of
    // -60 to 0.
    const float mid = (s.lo + s.hi) / 2;
    // The offsets overshoot in each setting's own unit: for spectral_freq, 1999 must store 2000
    // and 17000 must store 16000.
    const struct {
      float in, stored;
    } cases[] = {{s.lo - 1, s.lo},    {s.lo, s.lo}, {mid, mid},   {s.hi, s.hi},
                 {s.hi + 1000, s.hi}, {kNaN, s.lo}, {kInf, s.hi}, {-kInf, s.lo}};
    for (const auto& c : cases) {
      // A new chain for each case starts from the initial value, so a bound left by the case
      // before cannot pass for this one's result.
      VoiceChain chain(48000.f);
      s.set(chain, c.in);
      EXPECT_EQ(s.get(chain), c.stored) << s.name << " given " << c.in;
    }
  }
}

TEST(VoiceChainSettings, BandGainsClampAndIgnoreUnknownBands) {
  VoiceChain chain(48000.f);
  // NaN on the last valid band ends at -12 dB, the lower bound, and not at a neutral 0 dB.
  const struct {
    std::size_t band;
    float in, stored;
  } cases[] = {{0, 15.f, 12.f}, {1, -20.f, -12.f}, {2, 3.5f, 3.5f}, {9, kNaN, -12.f}, {4, 0.f, 0.f}};
  for (const auto& c : cases) {
    chain.settings().set_gain(c.band, c.in);
    EXPECT_EQ(chain.settings().gains()[c.band], c.stored) << "band " << c.band;
    EXPECT_EQ(chain.settings().gain(c.band), c.stored) << "band " << c.band;
  }
  // Taken after the valid writes, so bands 0 to 2 and 9 hold nonzero gains and a stray write of 6
  // dB to one of them would show in the final comparison.
  const auto before = chain.settings().gains();
  // 10 is the first index past the end. 1 << 32 would become 0 if cut to 32 bits; gain() would
  // then answer with band 0's value instead of 0.
  for (const std::uint64_t band : {std::uint64_t{10}, std::uint64_t{1000}, std::uint64_t{1} << 32}) {
    chain.settings().set_gain(band, 6.f);
    EXPECT_EQ(chain.settings().gain(band), 0.f) << "band " << band;
  }
  EXPECT_EQ(chain.settings().gains(), before);
}

TEST(VoiceChainSettings, SetAllGainsUsesAtMostTenValuesInOrder) {
  VoiceChain chain(48000.f);
  // The first ten values all lie within the 12 dB limit, so the result shows order and cut-off
  // alone, without clamping.
  std::vector<float> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  chain.settings().set_all_gains(twelve);
  EXPECT_EQ(chain.settings().gains(), (std::array<float, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  // A shorter list overwrites only bands 0 to 2, where 20 is clamped to 12; bands 3 to 9 keep 4 to
  // 10 from the call before.
  std::vector<float> three = {-1, 20, -3};
  chain.settings().set_all_gains(three);
  EXPECT_EQ(chain.settings().gains(), (std::array<float, 10>{-1, 12, -3, 4, 5, 6, 7, 8, 9, 10}));

  // An empty span makes the loop run zero times; it does not set the gains back to 0.
  chain.settings().set_all_gains({});
  EXPECT_EQ(chain.settings().gains(), (std::array<float, 10>{-1, 12, -3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(VoiceChainSettings, FlagsRoundTrip) {
  VoiceChain chain(24000.f);
  using chain::Stage;
  const Stage flags[] = {Stage::Equalizer,        Stage::NoiseGate, Stage::Denoiser, Stage::Compressor, Stage::Exciter,
                         Stage::SpectralEnhancer, Stage::Loudness,  Stage::Limiter,  Stage::Breath};
  // Never modified, so it supplies the starting state of the flags that must not move.
  const VoiceChain fresh(24000.f);
  ChainSettings& s = chain.settings();
  for (const Stage flag : flags) {
    const bool was = s.enabled(flag);
    s.set_enabled(flag, !was);
    EXPECT_EQ(s.enabled(flag), !was) << "flag " << chain::index_of(flag);
    // Only that flag moved.
    for (const Stage other : flags) {
      if (other == flag) continue;
      EXPECT_EQ(fresh.settings().enabled(other), s.enabled(other)) << "flag " << chain::index_of(other);
    }
    // Puts the flag back so that the next round again differs from the fresh chain in one flag
    // only; otherwise the comparison above would fail from the second round on.
    s.set_enabled(flag, was);
  }
}

TEST(VoiceChainProcess, EmptyBlockChangesNothingAndResetKeepsSettings) {
  VoiceChain chain(24000.f);
  // These three values differ from the starting ones (0 dB, ratio 2, off), so a return to defaults
  // would be noticed.
  chain.settings().set_gain(3, 6.f);
  chain.settings().set(chain::Setting::CompressorRatio, 4.f);
  chain.settings().set_enabled(chain::Stage::Compressor, true);
  // Returns before reading any setting or reset request.
  chain.process({});
  std::vector<float> block(480, 0.25f);
  chain.process(block);
  // Only raises the request count; the signal states are cleared when process next gets a
  // non-empty block.
  chain.reset();
  EXPECT_EQ(chain.settings().gains()[3], 6.f);
  EXPECT_EQ(chain.settings().get(chain::Setting::CompressorRatio), 4.f);
  EXPECT_TRUE(chain.settings().enabled(chain::Stage::Compressor));
}

// After a reset the chain behaves exactly like a new one with the same settings.
TEST(VoiceChainProcess, ResetClearsEverySignalState) {
  auto configure = [](VoiceChain& c) {
    // Band 3 stays at 0 dB and so never joins the running bands, while the other nine do on the
    // first block.
    c.settings().set_all_gains(std::vector<float>{6, -3, 4, 0, 2, -6, 5, 3, -2, 8});
    for (const auto& stage : chain::kStages) c.settings().set_enabled(stage.key, true);
  };
  std::vector<float> signal(4800);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    // A slow and a fast sine together, peaking below 0.8, so the input has both low and high
    // content.
    signal[i] = 0.6f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * std::sin(0.9f * static_cast<float>(i));
  }
  VoiceChain used(48000.f), fresh(48000.f);
  configure(used);
  configure(fresh);
  // process works in place, so the warm-up needs its own copy to leave the signal intact for the
  // comparison.
  std::vector<float> warmup = signal;
  used.process(warmup);
  used.reset();
  std::vector<float> a = signal, b = signal;
  // The pending reset is handled here, before the first sample. The used chain already has its
  // bands running with cleared histories; the fresh one joins them now with zero histories, which
  // gives the same state.
  used.process(a);
  fresh.process(b);
  // Compared exactly, without a tolerance: both chains must do the same arithmetic from the same
  // state, so even a small leftover in a filter, envelope or loudness sum can show.
  EXPECT_EQ(a, b);
}

TEST(VoiceChainProcess, NonFiniteInputDoesNotPoisonTheChain) {
  VoiceChain chain(24000.f);
  chain.settings().set_enabled(chain::Stage::Compressor, true);
  std::vector<float> block(480, 0.1f);
  // process replaces both bad samples with 0 ahead of the high-pass, whose feedback would
  // otherwise carry them into later output.
  block[10] = std::numeric_limits<float>::quiet_NaN();
  block[20] = kInf;
  chain.process(block);
  std::vector<float> next(480, 0.1f);
  // No reset in between: this second block, all finite itself, shows whether the first one left
  // anything bad in the states.
  chain.process(next);
  for (float x : next) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace voxantra
