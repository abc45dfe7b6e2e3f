// Against the sound server of the test script (null sink ci_sink, sine source ci_mic at 440 Hz): PulseAudio, or
// PipeWire with its pulse server.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_player.h"
#include "audio/mic/mic_device_list.h"
#include "audio/mic/real_microphone_source.h"
#include "audio/pulse/playback_stream.h"
#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/record_stream.h"
#include "audio/pulse/testing/private_pulse_server.h"
#include "audio/pulse/testing/silent_pulse_server.h"

namespace voxantra::pulse {
namespace {

#define REQUIRE_PULSE() \
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set"

TEST(PulseConnection, NamesTheDefaultsAndListsSinksAndSources) {
  REQUIRE_PULSE();
  auto conn = Connection::open("pulse-test");
  ASSERT_TRUE(conn) << conn.error();
  auto info = (*conn)->server_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->default_sink, "ci_sink");
  EXPECT_EQ(info->default_source, "ci_mic");
  auto sources = (*conn)->sources();
  ASSERT_TRUE(sources);
  auto find = [&](const std::string& name) {
    return std::find_if(sources->begin(), sources->end(), [&](const SourceInfo& s) { return s.name == name; });
  };
  ASSERT_NE(find("ci_mic"), sources->end());
  EXPECT_FALSE(find("ci_mic")->is_monitor);
  EXPECT_EQ(find("ci_mic")->rate, 48000u);
  ASSERT_NE(find("ci_sink.monitor"), sources->end());
  EXPECT_TRUE(find("ci_sink.monitor")->is_monitor);
  auto sinks = (*conn)->sinks();
  ASSERT_TRUE(sinks);
  auto sink = std::find_if(sinks->begin(), sinks->end(), [](const SinkInfo& s) { return s.name == "ci_sink"; });
  ASSERT_NE(sink, sinks->end());
  EXPECT_EQ(sink->monitor_source, "ci_sink.monitor");
  EXPECT_TRUE((*conn)->alive());
}

TEST(PulseConnection, NoServerIsAnErrorNotACrash) {
  const char* old = std::getenv("PULSE_SERVER");
  std::string saved = old ? old : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/voxantra-no-server", 1);
  auto conn = Connection::open("pulse-test");
  if (old) setenv("PULSE_SERVER", saved.c_str(), 1);
  else unsetenv("PULSE_SERVER");
  ASSERT_FALSE(conn);
  EXPECT_FALSE(conn.error().empty());
}

// Plays 0.25 on every sample.
struct ConstantFill final : PlaybackFill {
  void fill(float* o, std::size_t frames, std::uint16_t ch) noexcept override { std::fill(o, o + frames * ch, 0.25f); }
};

// A playback stream of ours appears as a sink input with our process id, and a monitor stream of that one sink
// input hears exactly what we play.
TEST(PulseStreams, MonitorOfOurSinkInputHearsWhatWePlay) {
  REQUIRE_PULSE();
  auto out = Connection::open("pulse-test-out");
  auto in = Connection::open("pulse-test-in");
  ASSERT_TRUE(out && in);

  ConstantFill constant;
  auto play = PlaybackStream::create(*out, PlaybackOptions{.rate = 24000, .channels = 1});
  ASSERT_TRUE(play) << play.error();
  (*play)->set_fill(&constant);
  ASSERT_TRUE((*play)->play());

  auto inputs = (*in)->sink_inputs();
  ASSERT_TRUE(inputs);
  auto pid = std::to_string(getpid());
  auto ours = std::find_if(inputs->begin(), inputs->end(), [&](const SinkInputInfo& s) {
    auto it = s.properties.find("application.process.id");
    return it != s.properties.end() && it->second == pid && s.name == "playback";
  });
  ASSERT_NE(ours, inputs->end());
  // Recorded in the sink's own channels and mixed down here: the servers' own mix-downs to mono differ by 3 dB.
  auto sinks = (*in)->sinks();
  ASSERT_TRUE(sinks);
  auto sink = std::find_if(sinks->begin(), sinks->end(), [&](const SinkInfo& s) { return s.index == ours->sink; });
  ASSERT_NE(sink, sinks->end());
  const std::uint16_t channels = sink->channels;
  ASSERT_GE(channels, 1u);

  std::atomic<std::size_t> loud{0}, total{0};
  auto rec = RecordStream::create(
      *in,
      RecordOptions{
          .rate = 16000, .channels = channels, .format = SampleFormat::F32, .monitor_sink_input = ours->index},
      [&](const void* data, std::size_t bytes) {
        auto* f = static_cast<const float*>(data);
        for (std::size_t k = 0; k + channels <= bytes / 4; k += channels) {
          float sum = 0;
          for (std::size_t c = 0; c < channels; ++c) sum += f[k + c];
          total++;
          if (std::abs(sum / static_cast<float>(channels) - 0.25f) < 0.02f) loud++;
        }
      },
      nullptr);
  ASSERT_TRUE(rec) << rec.error();
  ASSERT_TRUE((*rec)->start());
  // The null sink renders up to 2 s ahead while idle, so the first samples can take that long to come around.
  for (int k = 0; k < 1000 && loud.load() < 8000; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rec->reset();
  EXPECT_GE(loud.load(), 8000u) << "of " << total.load();
  ASSERT_TRUE((*play)->set_rate(12000));
}

// The server asks a new stream for a whole buffer as soon as it connects. A stream whose fill comes later (the player
// builds its stream, then hands it the speech) must not answer that with silence: the speech would be heard only
// after it. What the monitor of its sink input hears first is the fill's own sound.
TEST(PulseStreams, TheFirstSoundOfAStreamIsItsFillNotSilenceWrittenBeforeIt) {
  REQUIRE_PULSE();
  if (testing::sound_server_is_pipewire()) {
    // Its pulse server connects a monitor of one stream only once that stream runs, so the stream's first samples
    // cannot be heard from here.
    GTEST_SKIP() << "PipeWire's pulse server does not monitor a stream before it starts";
  }
  auto out = Connection::open("pulse-test-out");
  auto in = Connection::open("pulse-test-in");
  ASSERT_TRUE(out && in);
  ConstantFill constant;
  auto play = PlaybackStream::create(*out, PlaybackOptions{.rate = 16000, .channels = 1, .stream_name = "late fill"});
  ASSERT_TRUE(play) << play.error();
  auto inputs = (*in)->sink_inputs();
  ASSERT_TRUE(inputs);
  auto ours =
      std::find_if(inputs->begin(), inputs->end(), [](const SinkInputInfo& s) { return s.name == "late fill"; });
  ASSERT_NE(ours, inputs->end());

  std::mutex mutex;
  std::vector<float> heard;
  auto rec = RecordStream::create(
      *in, RecordOptions{.rate = 16000, .channels = 1, .format = SampleFormat::F32, .monitor_sink_input = ours->index},
      [&](const void* data, std::size_t bytes) {
        auto* f = static_cast<const float*>(data);
        std::lock_guard lock(mutex);
        heard.insert(heard.end(), f, f + bytes / 4);
      },
      nullptr);
  ASSERT_TRUE(rec) << rec.error();
  ASSERT_TRUE((*rec)->start());
  (*play)->set_fill(&constant);
  ASSERT_TRUE((*play)->play());
  const auto loud_seen = [&] {
    std::lock_guard lock(mutex);
    return std::count_if(heard.begin(), heard.end(), [](float x) { return std::abs(x - 0.25f) < 0.02f; }) >= 3200;
  };
  for (int k = 0; k < 1000 && !loud_seen(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool loud = loud_seen();
  rec->reset();
  std::lock_guard lock(mutex);
  ASSERT_TRUE(loud) << "heard " << heard.size() << " samples";
  const auto first = std::find_if(heard.begin(), heard.end(), [](float x) { return std::abs(x) > 0.1f; });
  // A 40 ms buffer of silence in front would be 640 samples at 16 kHz; a few samples of the rate converter's start
  // may stand before the sound.
  EXPECT_LT(first - heard.begin(), 80) << "silent samples before the fill's sound";
}

TEST(PulseConnection, WatchReportsSinkInputsThatComeAndGo) {
  REQUIRE_PULSE();
  // Before the connections: the watch's callback may still run on their loop thread until they are gone.
  std::mutex m;
  std::vector<std::pair<SinkInputChange, std::uint32_t>> seen;
  auto watcher = Connection::open("pulse-test-watch");
  auto out = Connection::open("pulse-test-out");
  ASSERT_TRUE(watcher && out);
  ASSERT_TRUE((*watcher)->watch_sink_inputs([&](SinkInputChange c, std::uint32_t index) {
    std::lock_guard lock(m);
    seen.emplace_back(c, index);
  }));
  auto play = PlaybackStream::create(*out, PlaybackOptions{.rate = 16000, .channels = 1, .stream_name = "watched"});
  ASSERT_TRUE(play);
  auto count = [&](SinkInputChange c) {
    std::lock_guard lock(m);
    return std::count_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == c; });
  };
  for (int k = 0; k < 500 && count(SinkInputChange::Added) == 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(count(SinkInputChange::Added), 1);
  play->reset();
  for (int k = 0; k < 500 && count(SinkInputChange::Removed) == 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(count(SinkInputChange::Removed), 1);
}

TEST(PulseLimits, DefaultsAreTheWrittenValues) {
  using std::chrono::milliseconds;
  const PulseLimits limits;
  EXPECT_EQ(limits.connect, milliseconds(3000));
  EXPECT_EQ(limits.stream_ready, milliseconds(3000));
  EXPECT_EQ(limits.operation, milliseconds(3000));
}

// Runs `call` on a thread of its own and waits for it far longer than any of our limits: a call that hangs fails the
// test instead of hanging it. True when the call returned.
bool returns(const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
  // The hung call still runs; leave it behind rather than block the test run.
  new std::future<void>(std::move(done));
  return false;
}

// A server that accepts the connection and never answers: start-up (the player), the microphone and the device
// list each give up with an error (or an empty list) once their time limit has passed.
TEST(PulseLimits, ASilentServerHoldsNeitherStartUpNorTheDeviceList) {
  testing::SilentPulseServer server;
  ASSERT_TRUE(server.listening());
  testing::PulseServerOverride env(server.address());

  Result<std::shared_ptr<Connection>, std::string> conn = make_err(std::string());
  ASSERT_TRUE(returns([&] { conn = Connection::open("pulse-test"); }));
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "connect to the sound server: no answer from the sound server within 3000 ms");
  EXPECT_GE(server.accepted(), 1);

  Result<AudioPlayerPtr, std::string> player = make_err(std::string());
  ASSERT_TRUE(returns([&] { player = create_audio_player(); })) << "start-up waits for the silent server";
  EXPECT_FALSE(player);

  std::vector<MicDevice> devices{{"x", "x"}};
  ASSERT_TRUE(returns([&] { devices = list_input_devices(); })) << "the device list waits for the silent server";
  EXPECT_TRUE(devices.empty());
  MicDeviceList page_list;
  devices = {{"x", "x"}};
  ASSERT_TRUE(returns([&] { devices = page_list.devices(); })) << "the page's list waits for the silent server";
  EXPECT_TRUE(devices.empty());

  MicResult mic = make_err(CoreError::audio(""));
  ASSERT_TRUE(returns([&] { mic = open_default_mic(make_input_level()); }));
  ASSERT_FALSE(mic);
  EXPECT_EQ(mic.error().display(), "Audio hardware error: No input device");
}

// A server that answered and then hangs (stopped): every later request gives up at its limit with a text naming the
// step.
TEST(PulseLimits, AHungServerFailsEachRequestNamingItsStep) {
  if (!testing::PrivatePulseServer::available()) GTEST_SKIP() << "no sound server program";
  testing::PrivatePulseServer server;
  testing::PulseServerOverride env(server.address());
  ASSERT_TRUE(server.start());
  PulseLimits limits;
  limits.connect = limits.stream_ready = limits.operation = std::chrono::milliseconds(300);
  auto conn = Connection::open("pulse-test-hung", limits);
  ASSERT_TRUE(conn) << conn.error();
  // The whole server hangs: its process group (PipeWire's server is three processes).
  ASSERT_EQ(::kill(-server.pid(), SIGSTOP), 0);

  struct Case {
    const char* step;
    std::function<std::string()> call;  // the error text, empty when the call succeeded
  };
  auto text = [](const auto& result) { return result ? std::string() : result.error(); };
  const std::vector<Case> cases = {
      {"server info", [&] { return text((*conn)->server_info()); }},
      {"source list", [&] { return text((*conn)->sources()); }},
      {"sink list", [&] { return text((*conn)->sinks()); }},
      {"sink input list", [&] { return text((*conn)->sink_inputs()); }},
      {"subscribe to sink inputs",
       [&] { return text((*conn)->watch_sink_inputs([](SinkInputChange, std::uint32_t) {})); }},
      {"connect the capture stream",
       [&] {
         return text(RecordStream::create(
             *conn, RecordOptions{.source = "t_mic"}, [](const void*, std::size_t) {}, nullptr));
       }},
      {"connect the playback stream", [&] { return text(PlaybackStream::create(*conn, PlaybackOptions{})); }},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(returns([&] { error = c.call(); })) << c.step;
    EXPECT_EQ(error, std::string(c.step) + ": no answer from the sound server within 300 ms");
  }
  ::kill(-server.pid(), SIGCONT);
}

}  // namespace
}  // namespace voxantra::pulse
