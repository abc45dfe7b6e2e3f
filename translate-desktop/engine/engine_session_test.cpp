// Whole sessions over TLS: the real engine thread and live model client against the fake live-model server, a
// microphone that speaks at real-time pace, the real player on an in-memory output device, and a recording page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "audio/audio_player.h"
#include "audio/player/fake_output.h"
#include "engine/live_session_service.h"
#include "engine/testing/engine_harness.h"
#include "images/greeting_image.h"
#include "provider/google/testing/fake_live_server.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;

// Makes a square wave of 16-bit little-endian samples. The default 640 bytes hold 320 samples,
// which is 20 ms at 16 kHz. A sample of 12000 is 0x2EE0 and is stored as E0 2E; -12000 is 0xD120
// and is stored as 20 D1. No byte of a full sample is zero, which suits has_sound(). With an odd
// size the last byte stays 0.
PcmChunk loud(std::size_t bytes = 640) {
  PcmChunk c(bytes);
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const auto s = static_cast<std::uint16_t>((i / 2) % 2 ? -12000 : 12000);
    c[i] = static_cast<std::uint8_t>(s & 0xFF);
    c[i + 1] = static_cast<std::uint8_t>(s >> 8);
  }
  return c;
}

// Digital silence is all zero bytes, so a single non-zero byte counts as sound; a connection
// without audio gives false.
bool has_sound(const RecordedConnection& c) {
  return std::any_of(c.audio.begin(), c.audio.end(), [](std::uint8_t b) { return b != 0; });
}

// Must be called before the session runs. The host and certificate are captured by value, and each
// call builds new options, so every live session of the harness connects to this server.
void point_at(EngineHarness& h, const FakeLiveServer& server) {
  h.services->provider_options = [host = server.host_port(), ca = server.ca_pem()] {
    ProviderOptions o;
    o.endpoint.host = host;
    o.endpoint.ca_pem = ca;
    return o;
  };
}

// The script ties the two sides together: the server says nothing until it has both the greeting
// picture and audible microphone audio, so a reply on the page proves that both were sent.
TEST(EngineSession, WholeSessionFromGreetingToStop) {
  FakeLiveServer server;
  ConnectionScript script;
  // 9600 bytes are 4800 samples of 16 bits, so 200 ms corresponds to 24 kHz mono.
  const std::vector<std::uint8_t> model_pcm(9600, 1);  // 200 ms of model speech
  script.steps = {
      ServerStep::wait_until([](const RecordedConnection& c) { return c.images.size() == 1 && has_sound(c); }),
      ServerStep::input_transcription("Hello"),
      ServerStep::output_transcription("Hi! Ready to learn?"),
      ServerStep::model_audio(model_pcm),
      ServerStep::turn_complete(),
  };
  server.add_connection(script);

  auto output = std::make_shared<FakeOutputHost>();
  auto player = AudioPlayer::create(output);
  ASSERT_TRUE(player.ok()) << player.error();
  EngineHarness h;
  h.state = TranslateState::create(AppConfig{}, player.value());
  point_at(h, server);
  // The id and key given here are looked for again below, in the live connection's target and in
  // the disconnect request.
  h.relay.queue_connect(FakeRelay::connect_reply("sid-7", "live-key"));
  h.services->greeting_image = [] { return std::optional<std::string>("R1JFRVQ="); };
  // Thirty chunks of 20 ms give 600 ms of speech at real-time pace.
  std::vector<PcmChunk> speech(30, loud());
  h.make_microphone = [speech] { return AudioSourcePtr(std::make_unique<PacedSource>(speech, 20ms)); };
  h.page->on_emit = [&](std::string_view name) {
    if (name == "translation-done") h.stop_session();  // the learner presses stop
  };

  // Counted after the server and player exist, so any threads they hold are in both numbers.
  const auto threads_before = thread_count();
  h.run();
  EXPECT_EQ(thread_count(), threads_before);  // the engine thread left nothing behind

  const auto recorded = server.connections();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_NE(recorded[0].target.find("key=live-key"), std::string::npos);
  EXPECT_EQ(recorded[0].images,
            (std::vector<RecordedImage>{{"R1JFRVQ=", "image/jpeg", std::string(kGreetingInstruction)}}));
  EXPECT_TRUE(has_sound(recorded[0]));

  // Level reports depend on timing, so they are left out before positions are compared.
  const auto events = h.page->without_levels();
  // Gives the event's index, or the list's size when it is absent. A missing transcript would
  // therefore fail the comparison with `done`, as nothing is greater than the size.
  auto at = [&](const PageEvent& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  const PageEvent streaming{"engine-state", "\"Streaming\""};
  // The total is 0 because the transcript arrives before any of the model's audio.
  const PageEvent heard{"input-text", R"({"text":"Hello","total_ms":0})"};
  const PageEvent done{"translation-done", "null"};
  const PageEvent idle{"engine-state", "\"Idle\""};
  EXPECT_EQ(events.front(), streaming);
  EXPECT_LT(at(streaming), at(heard));
  EXPECT_LT(at(heard), at(done));
  EXPECT_EQ(events.back(), idle);
  // Checked on the full list too, which shows that no level report follows the idle state.
  EXPECT_EQ(h.page->events().back(), idle);
  EXPECT_EQ(h.page->count("engine-error"), 0u);
  EXPECT_GE(h.page->count("audio-level"), 1u);
  EXPECT_GE(output->log.sinks_built, 1);  // the model's speech reached the player

  const auto disconnects = h.relay.disconnects();
  ASSERT_EQ(disconnects.size(), 1u);
  EXPECT_NE(disconnects[0].body.find(R"("session_id":"sid-7")"), std::string::npos);
  EXPECT_EQ(h.state.engine_state.get(), EngineState::idle());
  EXPECT_FALSE(h.state.relay_session.get().has_value());
}

// A silent input has nothing to deliver, so a reader that kept asking it would spin. The test
// counts the requests over a pause in which the session is otherwise quiet.
TEST(EngineSession, ReadingATextNeverPollsTheSilentInput) {
  FakeLiveServer server;
  ConnectionScript script;
  script.steps = {
      ServerStep::wait_until([](const RecordedConnection& c) { return !c.texts.empty() && !c.images.empty(); }),
      ServerStep::pause(300ms),  // long enough for a spinning reader to ask thousands of times
      ServerStep::output_transcription("Once upon a time."),
      ServerStep::turn_complete(),
  };
  server.add_connection(script);
  EngineHarness h;
  point_at(h, server);
  h.page->on_emit = [&](std::string_view name) {
    if (name == "translation-done") h.stop_session();
  };
  EngineArgs a = h.args();
  // The mode and the text are both needed to select the silent input; either one alone leads to a
  // device.
  a.mode = "agent_read";
  a.agent_text = "Once upon a time.";
  h.run(a);

  EXPECT_EQ(h.opened, std::vector<std::string>{"silent"});
  EXPECT_EQ(server.connections().at(0).texts, std::vector<std::string>{"Once upon a time."});
  // The production greeting picture opens the session.
  const auto greeting = blank_greeting_image();
  ASSERT_TRUE(greeting.has_value());
  EXPECT_EQ(server.connections().at(0).images,
            (std::vector<RecordedImage>{{*greeting, "image/jpeg", std::string(kGreetingInstruction)}}));
  // Allows up to two requests, far below what a spinning reader would reach during the pause.
  EXPECT_LT(h.silent_requests->load(), 3u);
  EXPECT_EQ(h.page->without_levels().back(), (PageEvent{"engine-state", "\"Idle\""}));
}

// The production inputs and player on the test run's private sound server: the default source is a 440 Hz sine, the
// default sink a null sink.
TEST(EngineSession, DeviceMicrophoneAndPlayerOnTheSoundServer) {
  // Needs a real sound server, so it is skipped rather than failed where none is configured.
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set";
  FakeLiveServer server;
  ConnectionScript script;
  script.steps = {
      ServerStep::wait_until([](const RecordedConnection& c) { return has_sound(c); }),
      ServerStep::pause(400ms),  // several of the level reporter's periods while the microphone sounds
      ServerStep::model_audio(std::vector<std::uint8_t>(9600, 1)),
      ServerStep::turn_complete(),
  };
  server.add_connection(script);
  auto player = create_audio_player();
  ASSERT_TRUE(player.ok()) << player.error();
  EngineHarness h;
  h.state = TranslateState::create(AppConfig{}, player.value());
  // Replaces just the openers; the live model is still the fake server and the relay is still the
  // harness's.
  h.services->inputs = default_engine_services()->inputs;  // the device openers
  point_at(h, server);
  h.page->on_emit = [&](std::string_view name) {
    if (name == "translation-done") h.stop_session();
  };

  const auto threads_before = thread_count();
  h.run();
  EXPECT_EQ(thread_count(), threads_before);  // the microphone's capture is gone with the session

  EXPECT_TRUE(has_sound(server.connections().at(0)));
  const auto events = h.page->events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const PageEvent& e) {
    // Looks for one report whose input level is not zero. The comma in the pattern matters:
    // without it, a level of 0.05 would also match and be taken for silence.
    return e.name == "audio-level" && e.payload.find(R"("input":0.0,)") == std::string::npos;
  }));  // the microphone's level reached the page
  EXPECT_EQ(h.page->count("engine-error"), 0u);
  EXPECT_EQ(events.back(), (PageEvent{"engine-state", "\"Idle\""}));
  EXPECT_EQ(h.relay.disconnects().size(), 1u);
}

// The device is opened before the relay is asked, so a wrong name must produce two events and no
// request at all.
TEST(EngineSession, MissingDeviceEndsTheSessionInErrorWithoutLeftovers) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set";
  EngineHarness h;
  h.services->inputs = default_engine_services()->inputs;
  EngineArgs a = h.args();
  a.device_name = "No Such Microphone";
  const auto threads_before = thread_count();
  h.run(a);
  EXPECT_EQ(thread_count(), threads_before);
  const auto events = h.page->events();
  // Exactly two events also means that no level report was sent.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "engine-error");
  // A search with rfind at position 0 tests for a prefix; the rest of the message comes from the
  // device layer and is not fixed here.
  EXPECT_EQ(events[0].payload.rfind("\"Microphone Error: ", 0), 0u) << events[0].payload;
  EXPECT_EQ(events[1], (PageEvent{"engine-state", "\"Error\""}));
  EXPECT_TRUE(h.relay.server().requests().empty());
}

// A capture of a process that is not there still opens, so the session reaches streaming instead
// of an error. What is tested is that it can then be stopped and leaves no thread waiting for
// sound.
TEST(EngineSession, ProcessThatDoesNotExistHangsNothing) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "PULSE_SERVER not set";
  // The value still fits in 32 bits, whose largest value is 4,294,967,295.
  constexpr std::uint32_t kNoProcess = 4'000'000'000u;  // above any pid the kernel hands out
  FakeLiveServer server;
  EngineHarness h;
  h.services->inputs = default_engine_services()->inputs;
  point_at(h, server);
  h.page->on_emit = [&](std::string_view name) {
    // The callback runs before the event is recorded, so a count of 0 picks out the first state
    // event, and the later idle event does not request a second stop.
    if (name == "engine-state" && h.page->count("engine-state") == 0) h.stop_session();  // stopped as it streams
  };
  EngineArgs a = h.args();
  a.input_mode = "Application";
  a.app_pid = kNoProcess;
  const auto threads_before = thread_count();
  h.run(a);
  EXPECT_EQ(thread_count(), threads_before);  // the capture thread went with its source
  EXPECT_EQ(h.page->without_levels().front(), (PageEvent{"engine-state", "\"Streaming\""}));
  EXPECT_EQ(h.page->events().back(), (PageEvent{"engine-state", "\"Idle\""}));
  EXPECT_EQ(h.relay.disconnects().size(), 1u);
}

}  // namespace
}  // namespace voxantra::testing
