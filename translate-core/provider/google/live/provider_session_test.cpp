// The whole live client end to end: start_provider over TLS against the fake live-model server, with this client's
// session loop on every connection. One conversation that the server cuts off with a resumption handle and that
// goes on over a second connection; and server closes that cross a microphone that keeps writing, over a path with
// latency.
#include "provider/google/live/start_provider.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "base/testing/run_coroutine.h"
#include "provider/google/live/live_session_fixture.h"
#include "provider/google/protocol/client_messages.h"
#include "provider/google/testing/fake_live_server.h"
#include "provider/google/testing/latency_proxy.h"
#include "provider/google/testing/paced_audio_source.h"
#include "session/session_channel.h"

namespace voxantra::testing {
namespace {

TEST(ProviderSession, ConversationResumedOnASecondConnection) {
  FakeLiveServer server;
  const std::vector<std::uint8_t> model_pcm(960, 3);

  ConnectionScript first;
  first.expected_setup = build_setup_message("You are a tutor.", "Kore", std::nullopt);
  first.steps = {
      // The greeting and its end of audio, the typed text, the image and its end of audio, and the microphone:
      // three quiet and two loud chunks as zeros, then the pre-roll of six as captured.
      ServerStep::wait_until([](const RecordedConnection& c) {
        return c.texts.size() == 2 && c.images.size() == 1 && c.audio_pieces.size() == 11;
      }),
      ServerStep::input_transcription("Hello"),
      ServerStep::output_transcription("Hi! What is a verb?"),
      ServerStep::model_audio(model_pcm),
      ServerStep::turn_complete(),
      ServerStep::resumption_update("h-1"),
      ServerStep::close(1000, "cut"),
  };
  server.add_connection(first);
  ConnectionScript second;
  second.expected_setup = build_setup_message("You are a tutor.", "Kore", std::string("h-1"));
  second.steps = {ServerStep::output_transcription("Welcome back."), ServerStep::turn_complete()};
  server.add_connection(second);

  boost::asio::io_context io;
  ScriptedSource source(io.get_executor());
  for (int i = 0; i < 3; ++i) source.push(quiet_chunk());
  for (int i = 0; i < 3; ++i) source.push(loud_chunk());

  LiveProvider provider("test-key");
  auto images = make_session_channel<SharedImage>(io.get_executor());
  auto texts = make_session_channel<std::string>(io.get_executor());
  ASSERT_TRUE(texts.sender->try_send("What is a verb?"));
  ASSERT_TRUE(images.sender->try_send({"QUJD", std::string("Describe it"), false}));
  provider.set_image_receiver(std::move(images.receiver));
  provider.set_text_receiver(std::move(texts.receiver));

  LiveSessionConfig config;
  config.system_prompt = "You are a tutor.";
  config.voice = "Kore";
  config.tutor_behaviour = false;  // real time runs here: keep the script free of timing
  StopFlag stop = make_stop_flag();
  std::vector<EngineEvent> events;
  int completed_turns = 0;
  EventCallback callback = [&](EngineEvent e) {
    if (e.kind == EngineEvent::Kind::ResponseCompleted && ++completed_turns == 2) stop->store(true);
    events.push_back(std::move(e));
  };

  ProviderOptions options;
  options.endpoint.host = server.host_port();
  options.endpoint.ca_pem = server.ca_pem();
  options.sleep = [](std::chrono::milliseconds) -> boost::asio::awaitable<void> { co_return; };

  auto result = run_coroutine(io, start_provider(provider, source, config, callback, stop, std::move(options)));

  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result.value(), std::optional<std::string>("h-1"));
  const auto recs = server.connections();
  ASSERT_EQ(recs.size(), 2u);

  EXPECT_TRUE(recs[0].setup_matched);
  EXPECT_EQ(recs[0].texts, (std::vector<std::string>{std::string(kGreetingText), "What is a verb?"}));
  EXPECT_EQ(recs[0].images, (std::vector<RecordedImage>{{"QUJD", "image/jpeg", std::string("Describe it")}}));
  EXPECT_EQ(recs[0].audio_stream_ends, 2u);
  ASSERT_EQ(recs[0].audio.size(), 11u * 640u);
  EXPECT_EQ(std::vector<std::uint8_t>(recs[0].audio.begin(), recs[0].audio.begin() + 5 * 640),
            std::vector<std::uint8_t>(5 * 640, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(recs[0].audio.end() - 640, recs[0].audio.end()), loud_chunk());
  for (const auto& mime : recs[0].audio_mime_types) EXPECT_EQ(mime, "audio/pcm;rate=16000");

  EXPECT_TRUE(recs[1].setup_matched);
  EXPECT_TRUE(recs[1].texts.empty());  // a resumed conversation is not greeted again

  const std::vector<EngineEvent> expected = {
      EngineEvent::input_text("What is a verb?"),
      EngineEvent::input_text("Hello"),
      EngineEvent::text_delta("Hi! What is a verb?"),
      EngineEvent::sentence_segment("Hi! What is a verb?"),
      EngineEvent::turn_started(),
      EngineEvent::audio_chunk(model_pcm),
      EngineEvent::response_completed(),
      EngineEvent::text_delta("Welcome back."),
      EngineEvent::sentence_segment("Welcome back."),
      EngineEvent::turn_started(),
      EngineEvent::response_completed(),
  };
  EXPECT_EQ(events, expected);
}

// The server hands out a handle, announces that it goes away and closes, while the microphone delivers a block
// every 10 ms: with 20 ms on the wire each way, audio writes are still under way when the close arrives and fail
// while it is answered. Each of 20 closes must resume exactly the newest handle, quietly: no retry notice, no
// second greeting.
TEST(ProviderSession, ServerClosesWhileAudioStreamsResumeWithTheNewestHandle) {
  constexpr int kRounds = 20;
  FakeLiveServer server;
  LatencyProxy path(server.port(), std::chrono::milliseconds(20));
  const auto audio_flows = [](const RecordedConnection& c) { return c.audio_pieces.size() >= 5; };
  for (int round = 0; round <= kRounds; ++round) {
    ConnectionScript script;
    std::optional<std::string> handle;
    if (round > 0) handle = "h-" + std::to_string(round);
    script.expected_setup = build_setup_message("You are a tutor.", "Kore", handle);
    if (round < kRounds) {
      script.steps = {ServerStep::wait_until(audio_flows),
                      ServerStep::resumption_update("h-" + std::to_string(round + 1)), ServerStep::go_away(R"("10s")"),
                      ServerStep::close(1000)};
    } else {
      script.steps = {ServerStep::wait_until(audio_flows), ServerStep::output_transcription("Where were we?"),
                      ServerStep::turn_complete()};
    }
    server.add_connection(std::move(script));
  }

  boost::asio::io_context io;
  PacedAudioSource microphone(std::chrono::milliseconds(10), PcmChunk(320, 0));
  LiveProvider provider("test-key");
  LiveSessionConfig config;
  config.system_prompt = "You are a tutor.";
  config.voice = "Kore";
  config.tutor_behaviour = false;
  StopFlag stop = make_stop_flag();
  std::vector<EngineEvent> errors;
  EventCallback callback = [&](EngineEvent e) {
    if (e.kind == EngineEvent::Kind::ResponseCompleted) stop->store(true);
    if (e.kind == EngineEvent::Kind::Error) errors.push_back(std::move(e));
  };
  ProviderOptions options;
  options.endpoint.host = path.host_port();
  options.endpoint.ca_pem = server.ca_pem();
  options.sleep = [](std::chrono::milliseconds) -> boost::asio::awaitable<void> { co_return; };

  auto result = run_coroutine(io, start_provider(provider, microphone, config, callback, stop, std::move(options)));

  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result.value(), std::optional<std::string>("h-" + std::to_string(kRounds)));
  EXPECT_TRUE(errors.empty()) << errors.front().text;
  const auto recs = server.connections();
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(kRounds + 1));
  for (std::size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE("connection " + std::to_string(i));
    EXPECT_TRUE(recs[i].setup_matched) << recs[i].setup;
    EXPECT_EQ(recs[i].texts.size(), i == 0 ? 1u : 0u);  // the greeting, once
  }
}

}  // namespace
}  // namespace voxantra::testing
