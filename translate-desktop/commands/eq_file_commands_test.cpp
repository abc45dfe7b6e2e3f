// The equalizer-file commands through the router: what the page saves it loads back, with the file's names.
#include <gtest/gtest.h>

#include "audio/audio_player.h"
#include "audio/player/fake_output.h"
#include "commands/router_test_support.h"

namespace voxantra {
namespace {

using testing::args;
using testing::EqTestFolder;
using testing::RouterTest;

using EqFileCommands = RouterTest;

TEST_F(EqFileCommands, SettingsSavedByThePageAreLoadedBackAsATriple) {
  EXPECT_EQ(invoke_text("eq_load_settings"), "null");  // no file yet
  // 0.3 and 0.1 have no exact 32-bit form, so getting them back unchanged shows that answers use
  // the shortest text, not a widened double. The preset without gains must survive too.
  EXPECT_EQ(invoke_text("eq_save_settings", args(R"({"gains": [1, -2.5, 0.3], "enabled": false,
                                                     "presetCustom": [["Warm", [3, 0.1]], ["Empty", []]]})")),
            "null");
  EXPECT_EQ(invoke_text("eq_load_settings"), R"([[1.0,-2.5,0.3],false,[["Warm",[3.0,0.1]],["Empty",[]]]])");
}

// A broken file must be told apart from a missing one: the first is an error, the second is
// answered with null. Only the presence of a text is checked, not its wording.
TEST_F(EqFileCommands, AnUnreadableSettingsFileIsAnsweredWithItsError) {
  EqTestFolder::write(settings_folder.settings_file(), "{not json");
  Reply r = invoke("eq_load_settings");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
}

TEST_F(EqFileCommands, AdvancedSettingsGoInCamelCaseAndComeBackWithTheFilesNames) {
  // Nothing has been saved yet, and unlike eq_load_settings this command then answers with a full
  // record of defaults.
  std::string loaded_defaults = invoke_text("eq_load_advanced_settings");
  EXPECT_NE(loaded_defaults.find(R"("limiter_enabled":true)"), std::string::npos) << loaded_defaults;
  EXPECT_NE(loaded_defaults.find(R"("spectral_amount":0.3)"), std::string::npos) << loaded_defaults;

  // limiterEnabled and spectralAmount differ from the defaults checked above, so a load that
  // ignored the file would fail below.
  EXPECT_EQ(invoke_text("eq_save_advanced_settings", args(R"({
      "denoiserEnabled": true, "denoiserThreshold": -45, "spectralEnabled": false, "spectralAmount": 0.25,
      "spectralFreq": 9000, "breathEnabled": true, "breathAmount": 0.4, "noiseGateEnabled": false,
      "noiseGateThreshold": -50, "noiseGateRelease": 60, "compressorEnabled": true, "compressorThreshold": -18,
      "compressorRatio": 3, "compressorAttack": 5, "compressorRelease": 90, "exciterEnabled": false,
      "exciterAmount": 0.2, "limiterEnabled": false, "limiterThreshold": -2, "limiterRelease": 20,
      "loudnessEnabled": true, "loudnessTarget": -14})")),
            "null");
  // Comparing the whole text also fixes the field order and the number form: -45 goes in and -45.0
  // comes back.
  EXPECT_EQ(invoke_text("eq_load_advanced_settings"),
            R"({"denoiser_enabled":true,"denoiser_threshold":-45.0,"spectral_enabled":false,)"
            R"("spectral_amount":0.25,"spectral_freq":9000.0,"breath_enabled":true,"breath_amount":0.4,)"
            R"("noise_gate_enabled":false,"noise_gate_threshold":-50.0,"noise_gate_release":60.0,)"
            R"("compressor_enabled":true,"compressor_threshold":-18.0,"compressor_ratio":3.0,)"
            R"("compressor_attack":5.0,"compressor_release":90.0,"exciter_enabled":false,"exciter_amount":0.2,)"
            R"("limiter_enabled":false,"limiter_threshold":-2.0,"limiter_release":20.0,"loudness_enabled":true,)"
            R"("loudness_target":-14.0})");
}

TEST_F(EqFileCommands, AnAdvancedSaveWithABadKeyWritesNothing) {
  // The first key is valid and the second has the wrong type. Many later keys are absent, yet the
  // error names denoiserThreshold, because reading stops at the first failure in declared order.
  Reply r = invoke("eq_save_advanced_settings", args(R"({"denoiserEnabled": true, "denoiserThreshold": "low"})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `denoiserThreshold` for command `eq_save_advanced_settings`: invalid type: string, "
            "expected f32");
  // The router reads the arguments before it runs the body, so the saving code is never reached.
  EXPECT_FALSE(std::filesystem::exists(settings_folder.advanced_file()));
}

TEST_F(EqFileCommands, PersistedSettingsReachThePlayerOrNothingWithoutOne) {
  EXPECT_EQ(invoke_text("eq_save_settings", args(R"({"gains": [4, -6], "enabled": true, "presetCustom": []})")),
            "null");
  EXPECT_EQ(invoke_text("eq_apply_persisted"), "null");  // no player: nothing to apply to

  auto player = AudioPlayer::create(std::make_shared<testing::FakeOutputHost>());
  ASSERT_TRUE(player.ok()) << player.error();
  // The player is added only after the first apply, so the second call has to deliver the saved
  // gains itself.
  app.state.audio_player.set(player.value());
  EXPECT_EQ(invoke_text("eq_apply_persisted"), "null");
  auto gains = player.value()->effects().gains();
  // Stops the test before indexing; the player may hold more gains than the two saved.
  ASSERT_GE(gains.size(), 2u);
  EXPECT_EQ(gains[0], 4.0f);
  EXPECT_EQ(gains[1], -6.0f);

  // Only the advanced file is damaged and the saved settings stay valid, so this error shows that
  // applying reads both files.
  EqTestFolder::write(settings_folder.advanced_file(), "[broken");
  Reply r = invoke("eq_apply_persisted");
  EXPECT_FALSE(r.ok());
}

}  // namespace
}  // namespace voxantra
