/*
 * Checks how the application state is built, copied and turned into text. The state tests create
 * it with a player on a fake output or with none, then read its cells directly. The last test
 * covers the shared cell itself, which the state's parts are made of.
 */
#include "shell/state.h"

#include <gtest/gtest.h>

#include "audio/player/fake_output.h"

namespace voxantra {
namespace {

TEST(TranslateState, AppliesVolumeAndSpeedAsFloats) {
  auto player = AudioPlayer::create(std::make_shared<testing::FakeOutputHost>());
  ASSERT_TRUE(player);
  AppConfig config;
  config.volume = 0.3;
  config.speed = 0.35;
  auto state = TranslateState::create(config, *player);
  // The configuration's 0.3 is a double; the player must hold the nearest float, so the comparison
  // is exact against 0.3f.
  EXPECT_EQ((*player)->volume(), 0.3f);
  EXPECT_EQ((*player)->speed(), 0.35f);
  EXPECT_TRUE(state.audio_player.get().has_value());
}

TEST(TranslateState, WithoutPlayerEveryPartHasItsInitialValue) {
  auto state = TranslateState::create(AppConfig{}, std::nullopt);
  EXPECT_FALSE(state.audio_player.get().has_value());
  EXPECT_EQ(state.engine_state.get(), EngineState::idle());
  EXPECT_TRUE(state.history.get().empty());
  EXPECT_EQ(state.app_settings.get(), AppSettings{});
  EXPECT_EQ(state.history_id_counter.get(), 0u);
  EXPECT_EQ(state.input_level->load(), 0.0f);
  EXPECT_EQ(state.session->lifecycle(), SessionLifecycle::idle());
  EXPECT_FALSE(state.engine_stop_flag.get().has_value());
  EXPECT_EQ(state.app_config.get(), AppConfig{});
  EXPECT_FALSE(state.auto_share_screen->load());
  EXPECT_FALSE(state.speech_interrupted->load());
  EXPECT_FALSE(state.playback_idle->load());
  EXPECT_TRUE(state.ui_state.get().empty());
  EXPECT_FALSE(state.disconnect_reported->load());
}

TEST(TranslateState, ClonesShareEveryPart) {
  auto a = TranslateState::create(AppConfig{}, std::nullopt);
  TranslateState b = a;  // what the engine thread and the watchdog get
  // Every write goes through the copy and every read below through the original, so a part that
  // was duplicated instead of shared would show its old value.
  b.engine_state.set(EngineState::streaming());
  b.history.lock()->push_back({1, "hi", "t"});
  b.input_level->store(0.5f);
  b.speech_interrupted->store(true);
  b.ui_state.set("Live");
  b.app_config.lock()->theme = "dark";
  b.pending_capture.set(SharedImage{"abc", "look", true});
  EXPECT_EQ(a.engine_state.get(), EngineState::streaming());
  EXPECT_EQ(a.history.get().size(), 1u);
  EXPECT_EQ(a.input_level->load(), 0.5f);
  EXPECT_TRUE(a.speech_interrupted->load());
  EXPECT_EQ(a.ui_state.get(), "Live");
  EXPECT_EQ(a.app_config.get().theme, "dark");
  EXPECT_EQ(a.pending_capture.get()->prompt, "look");
  // Compares the pointers: both states must refer to the same Session object, not to equal ones.
  EXPECT_EQ(a.session, b.session);
}

TEST(EngineState, TextForms) {
  EXPECT_EQ(EngineState::idle().debug_text(), "Idle");
  EXPECT_EQ(EngineState::connecting().name(), "Connecting");
  EXPECT_EQ(EngineState::finished().debug_text(), "Finished");
  EXPECT_EQ(EngineState::failed("mic \"x\" gone").debug_text(), "Error(\"mic \\\"x\\\" gone\")");
  EXPECT_EQ(EngineState::failed(std::string("a\tb\r\n\0\\\x01", 8)).debug_text(),
            "Error(\"a\\tb\\r\\n\\0\\\\\\u{1}\")");
  EXPECT_EQ(EngineState::failed("x").name(), "Error");
}

TEST(SharedCellDeathTest, APartPoisonedByAFailedHolderIsFatal) {
  Shared<int> part(1);
  try {
    auto g = part.lock();
    // The exception destroys the guard during unwinding, while the cell is still locked; that
    // marks the cell as poisoned, and the next get ends the process.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_DEATH(part.get(), "PoisonError");
}

}  // namespace
}  // namespace voxantra
