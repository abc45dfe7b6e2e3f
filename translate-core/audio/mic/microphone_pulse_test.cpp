// The microphone against the private PulseAudio of the test script (sine source ci_mic: 440 Hz at 48 kHz, the
// default source).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/mic/real_microphone_source.h"
#include "audio/mic/tone_measure.h"
#include "audio/pulse/testing/private_pulse_server.h"

namespace voxantra {
namespace {

#define REQUIRE_PULSE() \
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set"

TEST(MicOnPulse, ListNamesTheSourcesButNoMonitor) {
  REQUIRE_PULSE();
  auto list = list_input_devices();
  auto has = [&](const std::string& n) {
    return std::any_of(list.begin(), list.end(), [&](const MicDevice& d) { return d.id == n && d.name == n; });
  };
  EXPECT_TRUE(has("ci_mic"));
  EXPECT_FALSE(has("ci_sink.monitor"));
}

TEST(MicOnPulse, DefaultMicDeliversTheToneAtSixteenKilohertz) {
  REQUIRE_PULSE();
  auto level = make_input_level();
  auto mic = open_default_mic(level);
  ASSERT_TRUE(mic) << mic.error().display();
  EXPECT_EQ((*mic)->device_rate(), 48000u);
  std::vector<std::uint8_t> all;
  // 0.6 s of audio; the sine source is paced by the server, so this takes about as long.
  for (int k = 0; k < 20000 && all.size() < 2 * 9600; ++k) {
    auto chunk = testing::pull_chunk(**mic);
    ASSERT_TRUE(chunk);
    EXPECT_LE(chunk->size(), 320u);
    EXPECT_EQ(chunk->size() % 2, 0u);
    all.insert(all.end(), chunk->begin(), chunk->end());
  }
  ASSERT_GE(all.size(), 2u * 9600);
  auto x = testing::i16_bytes_to_floats(all);
  auto tone = testing::measure_tone(std::span<const float>(x).subspan(1600), 16000);
  EXPECT_NEAR(tone.frequency, 440.0, 2.0);
  EXPECT_GT(level->load(), 0.0f);
  (*mic)->stop_flag()->store(true);
  EXPECT_FALSE(testing::pull_chunk(**mic).has_value());
}

TEST(MicOnPulse, NamedMicOpensAndNamesAreExact) {
  REQUIRE_PULSE();
  auto mic = open_mic("ci_mic", make_input_level());
  ASSERT_TRUE(mic) << mic.error().display();
  auto wrong = open_mic("CI_MIC", make_input_level());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "Audio hardware error: Device 'CI_MIC' not found");
}

// The sound server dies while the microphone runs: the input ends instead of answering empty chunks for ever.
TEST(MicOnPulse, ADeadServerEndsTheInput) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  auto mic = open_mic("t_mic", make_input_level());
  ASSERT_TRUE(mic) << mic.error().display();
  std::size_t heard = 0;
  for (int k = 0; k < 20000 && heard < 3200; ++k) {
    auto chunk = testing::pull_chunk(**mic);
    ASSERT_TRUE(chunk);
    heard += chunk->size();
  }
  ASSERT_GE(heard, 3200u);
  server.kill();
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < until) ended = !testing::pull_chunk(**mic).has_value();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace voxantra
