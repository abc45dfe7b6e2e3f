// The microphone against the private PulseAudio of the test script (sine source ci_mic: 440 Hz at 48 kHz, the
// default source).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "audio/mic/mic_device_list.h"
#include "audio/mic/pulse_input.h"
#include "audio/mic/real_microphone_source.h"
#include "audio/mic/reopening_microphone.h"
#include "audio/mic/testing/fake_input_host.h"
#include "audio/mic/tone_measure.h"
#include "audio/pulse/testing/private_pulse_server.h"
#include "audio/pulse/testing/silent_pulse_server.h"
#include "base/testing/thread_watch.h"

namespace voxantra {
namespace {

#define REQUIRE_PULSE() \
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set"

// Each source is listed by the description the desktop shows, with its own name as the id.
TEST(MicOnPulse, ListNamesTheSourcesButNoMonitor) {
  REQUIRE_PULSE();
  auto list = list_input_devices();
  auto has = [&](const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const MicDevice& d) { return d.id == id; });
  };
  EXPECT_TRUE(std::find(list.begin(), list.end(), MicDevice{"ci_mic", "Sine source at 440 Hz"}) != list.end());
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

// Pulls until `bytes` of audio came (empty chunks do not count), the input ended, or `limit` passed. The audio.
// Stops early after `empties` empty chunks (none: never).
struct Pulled {
  std::vector<std::uint8_t> audio;
  int empties = 0;
  bool ended = false;
};
Pulled pull_audio(AudioSource& mic, std::size_t bytes, std::chrono::seconds limit,
                  std::optional<int> empties = std::nullopt) {
  Pulled out;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (out.audio.size() < bytes && std::chrono::steady_clock::now() < until &&
         out.empties < empties.value_or(INT_MAX)) {
    auto chunk = testing::pull_chunk(mic);
    if (!chunk) {
      out.ended = true;
      break;
    }
    if (chunk->empty()) ++out.empties;
    out.audio.insert(out.audio.end(), chunk->begin(), chunk->end());
  }
  return out;
}

// The sound server is killed while the lesson's microphone runs and started again on the same socket: the same
// microphone goes on delivering the tone, and the input never ended in between.
TEST(MicOnPulse, ALessonMicrophoneOutlivesASoundServerRestart) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  auto level = make_input_level();
  auto mic = open_reopening_mic_on(pulse_input_host(), std::string("t_mic"), level);
  ASSERT_TRUE(mic) << mic.error().display();
  ASSERT_GE(pull_audio(**mic, 3200, std::chrono::seconds(20)).audio.size(), 3200u);

  server.kill();
  // The server is away for a while: once its audio is handed out, the input goes on with empty chunks instead of
  // ending.
  const Pulled away = pull_audio(**mic, SIZE_MAX, std::chrono::seconds(20), 5);
  ASSERT_FALSE(away.ended);
  ASSERT_EQ(away.empties, 5);
  ASSERT_TRUE(server.start());
  const Pulled back = pull_audio(**mic, 2 * 9600, std::chrono::seconds(30));
  ASSERT_FALSE(back.ended) << (*mic)->lost_reason().value_or("");
  ASSERT_GE(back.audio.size(), 2u * 9600);
  auto x = testing::i16_bytes_to_floats(back.audio);
  EXPECT_NEAR(testing::measure_tone(std::span<const float>(x).subspan(x.size() - 8000), 16000).frequency, 440.0, 2.0);
  EXPECT_FALSE((*mic)->lost_reason());
  (*mic)->stop_flag()->store(true);
  EXPECT_FALSE(testing::pull_chunk(**mic).has_value());
}

// The server does not come back within the window: the input ends, and says that the microphone was lost.
TEST(MicOnPulse, AServerThatStaysAwayLosesTheMicrophone) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  MicReopenLimits limits;
  limits.window = std::chrono::milliseconds(1500);
  auto mic = open_reopening_mic_on(pulse_input_host(), std::string("t_mic"), make_input_level(), limits);
  ASSERT_TRUE(mic) << mic.error().display();
  ASSERT_GE(pull_audio(**mic, 3200, std::chrono::seconds(20)).audio.size(), 3200u);
  server.kill();
  EXPECT_TRUE(pull_audio(**mic, SIZE_MAX, std::chrono::seconds(30)).ended);
  ASSERT_TRUE((*mic)->lost_reason());
  EXPECT_EQ((*mic)->lost_reason()->rfind("Microphone lost: Connection terminated; it could not be opened again", 0), 0u)
      << *(*mic)->lost_reason();
}

// The page's device list: one connection reads the sources once; further requests cost nothing until the server
// reports a change, and then the new source is listed.
TEST(MicOnPulse, TheDeviceListIsReadAgainOnlyWhenTheServerReportsAChange) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  MicDeviceList list;
  EXPECT_EQ(list.devices(), (std::vector<MicDevice>{{"t_mic", "Sine source at 440 Hz"}}));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(list.devices().size(), 1u);
  EXPECT_EQ(list.reads(), 1u);

  // A pipe source: both servers have one (PipeWire's pulse server has no sine source).
  const std::string load = "pactl -s " + server.address().substr(5) +
                           " load-module module-pipe-source source_name=t_mic2 rate=48000 channels=1 file=" +
                           (server.folder() / "t_mic2.fifo").string() +
                           R"( "source_properties=\"device.description='USB Headset Microphone'\"" >/dev/null)";
  ASSERT_EQ(std::system(load.c_str()), 0);
  std::vector<MicDevice> now;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (now.size() < 2 && std::chrono::steady_clock::now() < until) {
    now = list.devices();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(now, (std::vector<MicDevice>{{"t_mic", "Sine source at 440 Hz"}, {"t_mic2", "USB Headset Microphone"}}));

  // A server restart: the next request connects again.
  server.kill();
  ASSERT_TRUE(server.start());
  now.clear();
  while (now.size() != 1 && std::chrono::steady_clock::now() < until + std::chrono::seconds(20)) {
    now = list.devices();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(now, (std::vector<MicDevice>{{"t_mic", "Sine source at 440 Hz"}}));
}

// The sound server comes back as one that accepts the connection and never answers, so a try at opening the
// microphone again waits out the server's limit. The lesson's run time goes on meanwhile: a 10 ms ticker on it ticks
// while the try is in flight, and a stop ends the input without waiting for the try.
TEST(MicOnPulse, ATryOnAHungServerHoldsUpNothingOnTheLessonsRunTime) {
  testing::SilentPulseServer server;
  ASSERT_TRUE(server.listening());
  testing::PulseServerOverride env(server.address());
  struct Tries {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    bool in_flight() const { return started.load() > finished.load(); }
  };
  auto tries = std::make_shared<Tries>();
  testing::FakeInputHost host;
  host.config = {16000, 1, SampleFormat::F32};
  auto level = make_input_level();
  auto first = open_mic_on(host, std::nullopt, level);
  ASSERT_TRUE(first);
  ReopeningMicrophone mic(std::move(first).value(), [tries, level](StopFlag stop) {
    ++tries->started;
    auto opened = open_mic_on(*pulse_input_host(), std::string("t_mic"), level, std::move(stop));
    ++tries->finished;
    return opened;
  });
  host.fail("Connection terminated");

  boost::asio::io_context io;
  bool ended = false;
  bool ended_during_try = false;
  int ticks_during_try = 0;
  std::chrono::steady_clock::duration longest_gap{};
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        while (co_await mic.next_chunk()) {
        }
        ended_during_try = tries->in_flight();
        ended = true;
      },
      boost::asio::detached);
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer tick(io);
        auto last = std::chrono::steady_clock::now();
        while (!ended) {
          tick.expires_after(std::chrono::milliseconds(10));
          co_await tick.async_wait(boost::asio::use_awaitable);
          const auto now = std::chrono::steady_clock::now();
          longest_gap = std::max(longest_gap, now - last);
          last = now;
          if (tries->in_flight()) ++ticks_during_try;
          if (ticks_during_try == 5) mic.stop_flag()->store(true);  // the learner's Stop, while the try waits
        }
      },
      boost::asio::detached);
  io.run();
  ::testing::Test::RecordProperty(
      "longest_tick_gap_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(longest_gap).count()));
  EXPECT_GE(server.accepted(), 1);
  EXPECT_GE(ticks_during_try, 5) << "the ticker stood still while the microphone was tried again";
  EXPECT_TRUE(ended_during_try) << "the stop waited for the try";
  EXPECT_FALSE(mic.lost_reason());
  // The try gives up at the server's limit on its own thread.
  EXPECT_TRUE(testing::wait_until([&] { return !tries->in_flight(); }));
}

}  // namespace
}  // namespace voxantra
