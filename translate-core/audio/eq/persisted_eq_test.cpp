/*
 * Follows saved settings from the files into a real voice chain. Most tests write files through
 * EqTestFolder, put a ChainPlayer in a slot, call apply_persisted_eq and read the chain back; the
 * last one skips the files and calls apply_loaded_eq on a record built by hand. They cover missing
 * files, values the chain limits, broken files, an empty slot and the mapping of each field to its
 * setting.
 */
#include "audio/eq/persisted_eq.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_player.h"
#include "audio/eq/eq_advanced_fields.h"
#include "audio/eq/eq_test_folder.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "voice_chain.h"

namespace voxantra {
namespace {

using testing::EqTestFolder;

// A player stand-in that owns a chain and hands out its settings as the player does.
struct ChainPlayer : VoiceChain {
  // Gives the chain a fixed 48 kHz rate, so no output device is needed.
  ChainPlayer() : VoiceChain(48000.f) {}
  // apply_persisted_eq reaches the settings through effects(), so a type used in the slot must
  // offer it.
  ChainSettings& effects() { return settings(); }
};
using PlayerSlot = Shared<std::optional<std::shared_ptr<ChainPlayer>>>;

// Every value the chain exposes, for comparing two chains.
std::vector<float> snapshot(const VoiceChain& c) {
  // Gains come first, then the settings and the stage flags in table order, with flags as 1 or 0.
  // The order is the same for each chain, so two snapshots can be compared element by element.
  const auto gains = c.settings().gains();
  std::vector<float> out(gains.begin(), gains.end());
  for (const auto& e : chain::kSettings) out.push_back(c.settings().get(e.key));
  for (const auto& e : chain::kStages) out.push_back(c.settings().enabled(e.key) ? 1.f : 0.f);
  return out;
}

using testing::LogCapture;

TEST(PersistedEq, WithoutFilesTheEqualizerStaysAndEffectsTakeTheFileDefaults) {
  EqTestFolder tmp;
  auto player = std::make_shared<ChainPlayer>();
  // Two changes from the start, with opposite fates: the gain must survive because no equalizer
  // file exists, while the exciter must be switched off again because the advanced defaults are
  // applied even without a file.
  player->settings().set_gain(2, 5.f);
  player->settings().set_enabled(chain::Stage::Exciter, true);
  // The slot shares ownership of the player, so the test can inspect the same chain afterwards.
  PlayerSlot slot(player);
  LogCapture log;
  ASSERT_TRUE(apply_persisted_eq(slot).ok());

  EXPECT_EQ(player->settings().gains()[2], 5.f);
  EXPECT_TRUE(player->settings().enabled(chain::Stage::Equalizer));
  EXPECT_FALSE(player->settings().enabled(chain::Stage::SpectralEnhancer));
  EXPECT_EQ(player->settings().get(chain::Setting::SpectralAmount), 0.3f);
  EXPECT_EQ(player->settings().get(chain::Setting::SpectralFreq), 8000.f);
  EXPECT_TRUE(player->settings().enabled(chain::Stage::Limiter));
  EXPECT_EQ(player->settings().get(chain::Setting::LimiterThreshold), -1.f);
  EXPECT_EQ(player->settings().get(chain::Setting::LimiterRelease), 10.f);
  EXPECT_FALSE(player->settings().enabled(chain::Stage::Exciter));
  EXPECT_FALSE(player->settings().enabled(chain::Stage::NoiseGate));
  EXPECT_FALSE(player->settings().enabled(chain::Stage::Denoiser));
  EXPECT_FALSE(player->settings().enabled(chain::Stage::Compressor));
  EXPECT_FALSE(player->settings().enabled(chain::Stage::Loudness));
  EXPECT_FALSE(player->settings().enabled(chain::Stage::Breath));
  EXPECT_NE(log.text().find("No persisted EQ settings file; leaving defaults"), std::string::npos);
  EXPECT_NE(log.text().find("Persisted EQ advanced settings applied"), std::string::npos);
}

TEST(PersistedEq, SavedSettingsReachTheChainClampedByIt) {
  EqTestFolder tmp;
  // Twelve gains for a chain of ten bands, with 15 and -20 outside its limits. The file keeps
  // them; the chain turns them into 12 and -12 and ignores the last two.
  const std::vector<float> gains = {15, -3, 0, 1, 2, 3, 4, 5, 6, -20, 9, 9};
  ASSERT_TRUE(save_eq_settings(gains, false, {}).ok());
  EqAdvancedSettings adv;
  adv.compressor_enabled = true;
  // Beyond the chain's limit, so 40 must arrive as 20; likewise the denoiser threshold of -100
  // arrives as -80. The gate release of 250 is within range and must pass unchanged.
  adv.compressor_ratio = 40.f;
  adv.denoiser_threshold = -100.f;
  adv.noise_gate_release = 250.f;
  ASSERT_TRUE(save_eq_advanced_settings(adv).ok());

  auto player = std::make_shared<ChainPlayer>();
  PlayerSlot slot(player);
  ASSERT_TRUE(apply_persisted_eq(slot).ok());
  EXPECT_FALSE(player->settings().enabled(chain::Stage::Equalizer));
  EXPECT_EQ(player->settings().gains(), (std::array<float, 10>{12, -3, 0, 1, 2, 3, 4, 5, 6, -12}));
  EXPECT_TRUE(player->settings().enabled(chain::Stage::Compressor));
  EXPECT_EQ(player->settings().get(chain::Setting::CompressorRatio), 20.f);
  EXPECT_EQ(player->settings().get(chain::Setting::DenoiserThreshold), -80.f);
  EXPECT_EQ(player->settings().get(chain::Setting::NoiseGateRelease), 250.f);
}

TEST(PersistedEq, AnInvalidFileLeavesTheChainUntouchedAndReturnsTheError) {
  // Each file is broken in turn while the other stays valid. With the advanced file broken, the
  // equalizer file has already loaded well, and this round proves that its gains are still not
  // applied.
  for (const bool broken_settings : {true, false}) {
    EqTestFolder tmp;
    // Gains of 6 and a disabled equalizer differ from the chain's start, so a partial application
    // would change the snapshot.
    ASSERT_TRUE(save_eq_settings(std::vector<float>(10, 6.f), false, {}).ok());
    ASSERT_TRUE(save_eq_advanced_settings({}).ok());
    // The text ends where a value is expected, which is a syntax error in either file.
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
  // Default construction leaves the optional empty, which leads to a null target.
  Shared<std::optional<AudioPlayerPtr>> slot;
  LogCapture log;
  ASSERT_TRUE(apply_persisted_eq(slot).ok());
  EXPECT_NE(log.text().find("eq_apply_persisted: audio_player is None"), std::string::npos) << log.text();
  // The settings file does exist here, so this line would be logged if the missing player did not
  // end the call early.
  EXPECT_EQ(log.text().find("Applied persisted EQ"), std::string::npos);
}

// Each field of the record reaches its own chain setting or flag: every value differs from the others and from the
// chain's starting values, and lies within its range.
TEST(PersistedEq, EachFieldReachesItsOwnSetting) {
  PersistedEq loaded;
  // Three gains only; the check below expects the other seven bands to read 0.
  loaded.settings = EqSettings{{1, 2, 3}, false, {}};
  EqAdvancedSettings& a = loaded.advanced;
  // Each row ties a field's address in the record to the setting it must reach and the value to
  // send. The same table fills the record and later checks the chain, so a swapped pair in the
  // production table shows up as a wrong value.
  const std::pair<float*, std::pair<chain::Setting, float>> values[] = {
      {&a.denoiser_threshold, {chain::Setting::DenoiserThreshold, -61.f}},
      {&a.spectral_amount, {chain::Setting::SpectralAmount, 0.62f}},
      {&a.spectral_freq, {chain::Setting::SpectralFreq, 6300.f}},
      {&a.breath_amount, {chain::Setting::BreathAmount, 0.64f}},
      {&a.noise_gate_threshold, {chain::Setting::NoiseGateThreshold, -45.f}},
      {&a.noise_gate_release, {chain::Setting::NoiseGateRelease, 66.f}},
      {&a.compressor_threshold, {chain::Setting::CompressorThreshold, -27.f}},
      {&a.compressor_ratio, {chain::Setting::CompressorRatio, 8.f}},
      {&a.compressor_attack, {chain::Setting::CompressorAttack, 19.f}},
      {&a.compressor_release, {chain::Setting::CompressorRelease, 110.f}},
      {&a.exciter_amount, {chain::Setting::ExciterAmount, 0.71f}},
      {&a.limiter_threshold, {chain::Setting::LimiterThreshold, -4.f}},
      {&a.limiter_release, {chain::Setting::LimiterRelease, 13.f}},
      {&a.loudness_target, {chain::Setting::LoudnessTarget, -14.f}},
  };
  // Writes through the pointers into loaded.advanced, so this has to come before the record is
  // applied.
  for (const auto& [field, setting] : values) *field = setting.second;
  // Each flag the opposite of the chain's start.
  const std::pair<bool*, chain::Stage> flags[] = {
      {&a.denoiser_enabled, chain::Stage::Denoiser},     {&a.spectral_enabled, chain::Stage::SpectralEnhancer},
      {&a.breath_enabled, chain::Stage::Breath},         {&a.noise_gate_enabled, chain::Stage::NoiseGate},
      {&a.compressor_enabled, chain::Stage::Compressor}, {&a.exciter_enabled, chain::Stage::Exciter},
      {&a.limiter_enabled, chain::Stage::Limiter},       {&a.loudness_enabled, chain::Stage::Loudness},
  };
  // Inverting the start value makes a flag that is never applied visible, whichever way its stage
  // starts.
  for (const auto& [field, stage] : flags) *field = !chain::starts_on(stage);
  // 14 values and 8 flags must account for the whole field table; a field added there without a
  // row here fails at this line.
  EXPECT_EQ(std::size(values) + std::size(flags), eq_advanced::kFields.size());

  ChainPlayer player;
  apply_loaded_eq(loaded, &player.effects());
  const ChainSettings& s = player.settings();
  EXPECT_FALSE(s.enabled(chain::Stage::Equalizer));
  EXPECT_EQ(s.gains(), (std::array<float, 10>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
  // Exact comparison works because the values lie within range and are not altered by limiting.
  for (const auto& [field, setting] : values) {
    EXPECT_EQ(s.get(setting.first), setting.second) << chain::index_of(setting.first);
  }
  for (const auto& [field, stage] : flags) EXPECT_EQ(s.enabled(stage), !chain::starts_on(stage));
  // The one setting the file does not hold keeps its starting value.
  EXPECT_EQ(s.get(chain::Setting::NoiseGateAttack), chain::kNoiseGateAttackMs.initial);
}

}  // namespace
}  // namespace voxantra
