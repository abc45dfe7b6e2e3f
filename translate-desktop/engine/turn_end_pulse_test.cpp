// The model's speech through the event bridge and the real player, heard on a sound server of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/audio_player.h"
#include "audio/pulse/testing/private_pulse_server.h"
#include "audio/pulse/testing/sink_recorder.h"
#include "engine/event_bridge.h"
#include "engine/testing/engine_fakes.h"

namespace voxantra::testing {
namespace {

// `ms` of a 440 Hz tone at half scale, as the model's PCM.
std::vector<std::uint8_t> tone(std::size_t ms) {
  const std::size_t n = kModelSpeechRate * ms / 1000;
  std::vector<std::uint8_t> pcm(n * 2);
  for (std::size_t k = 0; k < n; ++k) {
    const auto s = static_cast<std::int16_t>(
        std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * 440.0 * double(k) / kModelSpeechRate)));
    std::memcpy(pcm.data() + 2 * k, &s, 2);
  }
  return pcm;
}

// A turn's end is heard before the next turn begins, with the voice tone on (whose shifter holds the newest block
// of speech) and off, and also a turn too short to reach the output's start amount by itself.
TEST(TurnEndOnPulse, TheWholeTurnIsHeardWithoutTheNextOne) {
  if (!PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  PrivatePulseServer server;
  PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  auto player = create_audio_player();
  ASSERT_TRUE(player) << player.error();

  struct Case {
    const char* name;
    bool voice_tone;
    std::size_t chunks;       // of 40 ms
    std::size_t quiet_start;  // 10 ms frames at the start below the level: the fade-in, and the shifter's own
  };
  // The short answer (40 ms) is less than the amount that starts the output by itself.
  const Case cases[] = {
      {"voice tone on", true, 12, 9}, {"voice tone off", false, 12, 3}, {"short answer", false, 1, 2}};
  for (const Case& c : cases) {
    auto recorder = SinkRecorder::start("t_sink.monitor");
    ASSERT_TRUE(recorder) << c.name;
    (*player)->set_volume(1.0f);
    (*player)->set_stretch_enabled(c.voice_tone);
    (*player)->set_stretch_semitones(2.0f);  // a shift the shifter cannot pass by
    EventCallbackContext bridge;
    bridge.events = std::make_shared<RecordingEmitter>();
    bridge.player = session_player(*player);
    for (std::size_t k = 0; k < c.chunks; ++k) on_engine_event(bridge, EngineEvent::audio_chunk(tone(40)));
    on_engine_event(bridge, EngineEvent::response_completed());
    // The start of the turn is quieter (its 30 ms fade-in, and with the voice tone the shifter's own rise);
    // everything after it is heard, the turn's last 120 ms included, with no next turn behind them.
    const std::size_t expected = c.chunks * 4 - c.quiet_start;
    EXPECT_GE(recorder->wait_for_sounding_frames(expected, std::chrono::seconds(10)), expected) << c.name;
    (*player)->stop();
  }
}

}  // namespace
}  // namespace voxantra::testing
