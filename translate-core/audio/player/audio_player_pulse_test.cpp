// The player against the private PulseAudio of the test script: a tone played through it is heard on the monitor
// of the null sink ci_sink, at its own pitch with the voice tone off and shifted with it on.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

#include "audio/audio_player.h"
#include "audio/mic/tone_measure.h"
#include "audio/pulse/record_stream.h"
#include "audio/pulse/testing/private_pulse_server.h"

namespace voxantra {
namespace {

#define REQUIRE_PULSE() \
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set"

// Records what one sink input of this process plays (not the whole sink: other tests may play on it too), from the
// first loud sample on.
class MonitorRecorder {
 public:
  explicit MonitorRecorder(const std::string& stream_name) {
    auto conn = pulse::Connection::open("player-test-monitor");
    EXPECT_TRUE(conn);
    if (!conn) return;
    auto inputs = (*conn)->sink_inputs();
    EXPECT_TRUE(inputs);
    if (!inputs) return;
    std::optional<std::uint32_t> ours;
    for (const auto& in : *inputs) {
      auto pid = in.properties.find("application.process.id");
      if (in.name == stream_name && pid != in.properties.end() && pid->second == std::to_string(getpid())) {
        ours = in.index;
      }
    }
    EXPECT_TRUE(ours.has_value()) << "no sink input of ours";
    if (!ours) return;
    pulse::RecordOptions o;
    o.rate = 24000;
    o.channels = 1;
    o.monitor_sink_input = ours;
    auto s = pulse::RecordStream::create(
        *conn, o,
        [this](const void* data, std::size_t bytes) {
          std::lock_guard lock(m_);
          auto* f = static_cast<const float*>(data);
          for (std::size_t k = 0; k < bytes / 4; ++k) {
            if (!heard_.empty() || std::abs(f[k]) > 0.05f) heard_.push_back(f[k]);
          }
        },
        nullptr);
    EXPECT_TRUE(s);
    if (!s) return;
    stream_ = std::move(s).value();
    EXPECT_TRUE(stream_->start());
  }
  // Waits until `n` samples from the first loud one on were heard (the idle null sink may first sit on two
  // seconds of its own buffer).
  std::vector<float> wait_for(std::size_t n) {
    for (int k = 0; k < 1500; ++k) {
      {
        std::lock_guard lock(m_);
        if (heard_.size() >= n) return heard_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(m_);
    return heard_;
  }

 private:
  std::mutex m_;
  std::vector<float> heard_;
  std::unique_ptr<pulse::RecordStream> stream_;
};

std::vector<std::uint8_t> tone(double freq, double seconds) {
  const auto n = static_cast<std::size_t>(24000 * seconds);
  std::vector<std::uint8_t> out(n * 2);
  for (std::size_t k = 0; k < n; ++k) {
    auto s = static_cast<std::int16_t>(std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * freq * k / 24000)));
    std::memcpy(out.data() + 2 * k, &s, 2);
  }
  return out;
}

double played_frequency(AudioPlayer& player, double freq) {
  auto pcm = tone(freq, 3.0);
  for (std::size_t at = 0; at < pcm.size(); at += 1920) {  // 40 ms chunks
    player.play_chunk(std::span<const std::uint8_t>(pcm).subspan(at, std::min<std::size_t>(1920, pcm.size() - at)),
                      24000, 1);
  }
  player.finish_turn();
  MonitorRecorder rec("speech");  // the player's stream exists once the chunks are queued
  auto heard = rec.wait_for(24000);
  player.stop();
  if (heard.size() < 24000) return 0;
  return testing::measure_tone(std::span<const float>(heard).subspan(4800, 14400), 24000).frequency;
}

TEST(AudioPlayerOnPulse, PlaysAToneAtItsPitchAndShiftedWithTheVoiceTone) {
  REQUIRE_PULSE();
  auto player = create_audio_player();
  ASSERT_TRUE(player) << player.error();
  EXPECT_EQ((*player)->sample_rate(), 24000u);
  (*player)->set_volume(1.0f);
  EXPECT_NEAR(played_frequency(**player, 440), 440.0, 4.0);

  (*player)->set_volume(1.0f);  // the stop reset it
  (*player)->set_stretch_enabled(true);
  (*player)->set_stretch_semitones(12.0f);
  (*player)->set_stretch_formant(0.0f);
  EXPECT_NEAR(played_frequency(**player, 440), 880.0, 12.0);
}

// Waits (at most `limit`) until nothing is queued: only a sink that plays drains the ring.
bool drains(AudioPlayer& player, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (player.buffered_ms() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A stop while the engine still delivers speech: a chunk lands 7 to 13 ms into the stop, when its sink may be built
// across the teardown. Whatever the interleaving, the next turn plays.
TEST(AudioPlayerOnPulse, ATurnAfterAStopAlwaysPlays) {
  REQUIRE_PULSE();
  auto player = create_audio_player();
  ASSERT_TRUE(player) << player.error();
  const auto short_chunk = tone(440, 0.05);  // too little to start a sink by itself
  const auto chunk = tone(440, 0.17);
  const auto turn = tone(440, 0.2);
  for (int trial = 0; trial < 12; ++trial) {
    (*player)->play_chunk(short_chunk, 24000, 1);
    std::thread stopper([&] { (*player)->stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(7 + trial % 7));
    (*player)->play_chunk(chunk, 24000, 1);
    stopper.join();
    (*player)->play_chunk(turn, 24000, 1);
    (*player)->finish_turn();
    EXPECT_TRUE(drains(**player, std::chrono::seconds(8))) << "trial " << trial << ": the next turn did not play";
    (*player)->stop();
  }
}

// The number of playback streams named "speech" that this process has on the server at PULSE_SERVER.
int our_speech_streams() {
  auto conn = pulse::Connection::open("player-test-census");
  if (!conn) return -1;
  auto inputs = (*conn)->sink_inputs();
  if (!inputs) return -1;
  int n = 0;
  for (const auto& in : *inputs) {
    auto pid = in.properties.find("application.process.id");
    if (in.name == "speech" && pid != in.properties.end() && pid->second == std::to_string(getpid())) ++n;
  }
  return n;
}

// The sound server dies under a playing sink and comes back: speech plays on the new server, and what was queued
// for the dead one does not hold the voice gate.
TEST(AudioPlayerOnPulse, PlaysAgainAfterTheSoundServerRestarts) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  auto player = create_audio_player();
  ASSERT_TRUE(player) << player.error();
  const auto piece = tone(440, 0.04);
  auto play_for = [&](int pieces) {
    for (int k = 0; k < pieces; ++k) {
      (*player)->play_chunk(piece, 24000, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  };
  play_for(25);
  EXPECT_EQ(our_speech_streams(), 1);

  server.kill();
  ASSERT_TRUE(server.start());
  play_for(50);
  EXPECT_EQ(our_speech_streams(), 1) << "no stream on the new server";
  EXPECT_TRUE(drains(**player, std::chrono::seconds(8)));
}

TEST(AudioPlayerOnPulse, NoServerNoPlayerNoCrash) {
  const char* old = std::getenv("PULSE_SERVER");
  std::string saved = old ? old : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/voxantra-no-server", 1);
  auto player = create_audio_player();
  if (old) {
    setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  ASSERT_FALSE(player);
  EXPECT_EQ(player.error(), "no default output audio device available. Check Sound settings -> Output device.");
}

}  // namespace
}  // namespace voxantra
