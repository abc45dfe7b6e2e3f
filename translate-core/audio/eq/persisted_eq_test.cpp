#include "audio/eq/persisted_eq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_player.h"
#include "audio/eq/eq_test_folder.h"
#include "audio/eq/voice_chain_eq_target.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "voice_chain.h"

namespace voxantra {
namespace {

using testing::EqTestFolder;

// A player stand-in that owns a chain and applies through the adapter.
struct ChainPlayer : VoiceChain, VoiceChainEqTarget {
  ChainPlayer() : VoiceChain(48000.f), VoiceChainEqTarget(static_cast<VoiceChain&>(*this)) {}
};
using PlayerSlot = Shared<std::optional<std::shared_ptr<ChainPlayer>>>;

// Every value the chain exposes, for comparing two chains.
std::vector<float> snapshot(const VoiceChain& c) {
  const auto gains = c.gains();
  std::vector<float> out(gains.begin(), gains.end());
  for (float v : {c.noise_gate_threshold(), c.noise_gate_attack(), c.noise_gate_release(), c.denoiser_threshold(),
                  c.compressor_threshold(), c.compressor_ratio(), c.compressor_attack(), c.compressor_release(),
                  c.exciter_amount(), c.spectral_amount(), c.spectral_freq(), c.loudness_target(),
                  c.limiter_threshold(), c.limiter_release(), c.breath_amount()}) {
    out.push_back(v);
  }
  for (bool b :
       {c.eq_enabled(), c.noise_gate_enabled(), c.denoiser_enabled(), c.compressor_enabled(), c.exciter_enabled(),
        c.spectral_enabled(), c.loudness_enabled(), c.limiter_enabled(), c.breath_enabled()}) {
    out.push_back(b ? 1.f : 0.f);
  }
  return out;
}

using testing::LogCapture;

TEST(PersistedEq, WithoutFilesTheEqualizerStaysAndEffectsTakeTheFileDefaults) {
  EqTestFolder tmp;
  auto player = std::make_shared<ChainPlayer>();
  player->set_gain(2, 5.f);
  player->set_exciter_enabled(true);
  PlayerSlot slot(player);
  LogCapture log;
  ASSERT_TRUE(apply_persisted_eq(slot).ok());

  EXPECT_EQ(player->gains()[2], 5.f);
  EXPECT_TRUE(player->eq_enabled());
  EXPECT_FALSE(player->spectral_enabled());
  EXPECT_EQ(player->spectral_amount(), 0.3f);
  EXPECT_EQ(player->spectral_freq(), 8000.f);
  EXPECT_TRUE(player->limiter_enabled());
  EXPECT_EQ(player->limiter_threshold(), -1.f);
  EXPECT_EQ(player->limiter_release(), 10.f);
  EXPECT_FALSE(player->exciter_enabled());
  EXPECT_FALSE(player->noise_gate_enabled());
  EXPECT_FALSE(player->denoiser_enabled());
  EXPECT_FALSE(player->compressor_enabled());
  EXPECT_FALSE(player->loudness_enabled());
  EXPECT_FALSE(player->breath_enabled());
  EXPECT_NE(log.text().find("No persisted EQ settings file; leaving defaults"), std::string::npos);
  EXPECT_NE(log.text().find("Persisted EQ advanced settings applied"), std::string::npos);
}

TEST(PersistedEq, SavedSettingsReachTheChainClampedByIt) {
  EqTestFolder tmp;
  const std::vector<float> gains = {15, -3, 0, 1, 2, 3, 4, 5, 6, -20, 9, 9};
  ASSERT_TRUE(save_eq_settings(gains, false, {}).ok());
  EqAdvancedSettings adv;
  adv.compressor_enabled = true;
  adv.compressor_ratio = 40.f;
  adv.denoiser_threshold = -100.f;
  adv.noise_gate_release = 250.f;
  ASSERT_TRUE(save_eq_advanced_settings(adv).ok());

  auto player = std::make_shared<ChainPlayer>();
  PlayerSlot slot(player);
  ASSERT_TRUE(apply_persisted_eq(slot).ok());
  EXPECT_FALSE(player->eq_enabled());
  EXPECT_EQ(player->gains(), (std::array<float, 10>{12, -3, 0, 1, 2, 3, 4, 5, 6, -12}));
  EXPECT_TRUE(player->compressor_enabled());
  EXPECT_EQ(player->compressor_ratio(), 20.f);
  EXPECT_EQ(player->denoiser_threshold(), -80.f);
  EXPECT_EQ(player->noise_gate_release(), 250.f);
}

TEST(PersistedEq, AnInvalidFileLeavesTheChainUntouchedAndReturnsTheError) {
  for (const bool broken_settings : {true, false}) {
    EqTestFolder tmp;
    ASSERT_TRUE(save_eq_settings(std::vector<float>(10, 6.f), false, {}).ok());
    ASSERT_TRUE(save_eq_advanced_settings({}).ok());
    EqTestFolder::write(broken_settings ? tmp.settings_file() : tmp.advanced_file(), "{\"gains\": ");

    auto player = std::make_shared<ChainPlayer>();
    const auto before = snapshot(*player);
    PlayerSlot slot(player);
    auto applied = apply_persisted_eq(slot);
    ASSERT_FALSE(applied.ok());
    EXPECT_NE(applied.error().find("line 1"), std::string::npos) << applied.error();
    EXPECT_EQ(snapshot(*player), before);
  }
}

// The application state's own slot type: without an output device it holds no player.
TEST(PersistedEq, NoPlayerSucceedsWithAWarning) {
  EqTestFolder tmp;
  ASSERT_TRUE(save_eq_settings(std::vector<float>(10, 1.f), true, {}).ok());
  Shared<std::optional<AudioPlayerPtr>> slot;
  LogCapture log;
  ASSERT_TRUE(apply_persisted_eq(slot).ok());
  EXPECT_NE(log.text().find("eq_apply_persisted: audio_player is None"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("Applied persisted EQ"), std::string::npos);
}

// The setters run in the record's order, the equalizer first, each with its own field.
class RecordingTarget final : public EqEffectTarget {
 public:
  std::vector<std::string> calls;
  void eq_set_enabled(bool v) override { add("eq_set_enabled", v); }
  void eq_set_all_gains(std::span<const float> g) override { add("eq_set_all_gains", static_cast<float>(g.size())); }
  void denoiser_set_enabled(bool v) override { add("denoiser_set_enabled", v); }
  void denoiser_set_threshold(float v) override { add("denoiser_set_threshold", v); }
  void spectral_enhancer_set_enabled(bool v) override { add("spectral_enhancer_set_enabled", v); }
  void spectral_enhancer_set_amount(float v) override { add("spectral_enhancer_set_amount", v); }
  void spectral_enhancer_set_frequency(float v) override { add("spectral_enhancer_set_frequency", v); }
  void breath_controller_set_enabled(bool v) override { add("breath_controller_set_enabled", v); }
  void breath_controller_set_amount(float v) override { add("breath_controller_set_amount", v); }
  void noise_gate_set_enabled(bool v) override { add("noise_gate_set_enabled", v); }
  void noise_gate_set_threshold(float v) override { add("noise_gate_set_threshold", v); }
  void noise_gate_set_release(float v) override { add("noise_gate_set_release", v); }
  void compressor_set_enabled(bool v) override { add("compressor_set_enabled", v); }
  void compressor_set_threshold(float v) override { add("compressor_set_threshold", v); }
  void compressor_set_ratio(float v) override { add("compressor_set_ratio", v); }
  void compressor_set_attack(float v) override { add("compressor_set_attack", v); }
  void compressor_set_release(float v) override { add("compressor_set_release", v); }
  void exciter_set_enabled(bool v) override { add("exciter_set_enabled", v); }
  void exciter_set_amount(float v) override { add("exciter_set_amount", v); }
  void limiter_set_enabled(bool v) override { add("limiter_set_enabled", v); }
  void limiter_set_threshold(float v) override { add("limiter_set_threshold", v); }
  void limiter_set_release(float v) override { add("limiter_set_release", v); }
  void loudness_set_enabled(bool v) override { add("loudness_set_enabled", v); }
  void loudness_set_target(float v) override { add("loudness_set_target", v); }

 private:
  void add(const char* name, float v) { calls.push_back(std::string(name) + "=" + std::to_string(v)); }
};

TEST(PersistedEq, SettersRunInTheRecordOrder) {
  PersistedEq loaded;
  loaded.settings = EqSettings{{1, 2, 3}, false, {}};
  float next = 1.f;
  EqAdvancedSettings& a = loaded.advanced;
  for (float* f :
       {&a.denoiser_threshold, &a.spectral_amount, &a.spectral_freq, &a.breath_amount, &a.noise_gate_threshold,
        &a.noise_gate_release, &a.compressor_threshold, &a.compressor_ratio, &a.compressor_attack,
        &a.compressor_release, &a.exciter_amount, &a.limiter_threshold, &a.limiter_release, &a.loudness_target}) {
    *f = next++;
  }
  a.denoiser_enabled = a.breath_enabled = a.compressor_enabled = a.loudness_enabled = true;
  a.limiter_enabled = false;

  RecordingTarget target;
  apply_loaded_eq(loaded, &target);
  const std::vector<std::string> expected = {
      "eq_set_enabled=0.000000",
      "eq_set_all_gains=3.000000",
      "denoiser_set_enabled=1.000000",
      "denoiser_set_threshold=1.000000",
      "spectral_enhancer_set_enabled=0.000000",
      "spectral_enhancer_set_amount=2.000000",
      "spectral_enhancer_set_frequency=3.000000",
      "breath_controller_set_enabled=1.000000",
      "breath_controller_set_amount=4.000000",
      "noise_gate_set_enabled=0.000000",
      "noise_gate_set_threshold=5.000000",
      "noise_gate_set_release=6.000000",
      "compressor_set_enabled=1.000000",
      "compressor_set_threshold=7.000000",
      "compressor_set_ratio=8.000000",
      "compressor_set_attack=9.000000",
      "compressor_set_release=10.000000",
      "exciter_set_enabled=0.000000",
      "exciter_set_amount=11.000000",
      "limiter_set_enabled=0.000000",
      "limiter_set_threshold=12.000000",
      "limiter_set_release=13.000000",
      "loudness_set_enabled=1.000000",
      "loudness_set_target=14.000000",
  };
  EXPECT_EQ(target.calls, expected);
}

}  // namespace
}  // namespace voxantra
