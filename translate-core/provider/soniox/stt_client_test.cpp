// The speech-to-text client against the fake provider over TLS: the frames it sends, the transcript it builds, how
// each kind of session end is reported, and a stop that does not wait for a silent provider.
#include "provider/soniox/stt_client.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <thread>

#include "base/testing/run_coroutine.h"
#include "provider/soniox/testing/fake_stt_server.h"

namespace voxantra {
namespace {

using testing::FakeSttServer;
using testing::SttFrame;
using testing::SttScript;
using testing::SttStep;

struct Run {
  Status<std::string> result = ok_unit();
  std::vector<std::string> transcripts;
};

// The fake server's own PEM replaces the system store, so the TLS check can succeed against it.
SpeechSettings settings_for(const FakeSttServer& server) {
  SpeechSettings s;
  s.stt_host = server.host_port();
  s.provider_key = "stt-key";
  s.ca_pem = server.ca_pem();
  return s;
}

// Runs one whole session on the calling thread and returns when it has ended. The session's
// reader, sender and loop share this one `io`, so the callback can fill `out` without a lock.
Run run(const FakeSttServer& server, std::shared_ptr<SttAudioChannel> audio, StopFlag stop = make_stop_flag(),
        std::string language = "ja", SttLimits limits = SttLimits()) {
  boost::asio::io_context io;
  Run out;
  TranscriptCallback on_transcript = [&](const std::string& t) { out.transcripts.push_back(t); };
  out.result = testing::run_coroutine(io, run_stt_stream(settings_for(server), std::move(language), std::move(audio),
                                                         std::move(stop), std::move(on_transcript), limits));
  return out;
}

// The chunks are queued before a session exists to take them: with more sizes than the channel's
// default capacity of 64, send() would block this thread for ever. Closing at once lets the sender
// find the end right after the last chunk.
std::shared_ptr<SttAudioChannel> closed_channel(const std::vector<std::size_t>& sizes) {
  auto audio = std::make_shared<SttAudioChannel>();
  for (auto n : sizes) EXPECT_TRUE(audio->send(PcmChunk(n, 7)));
  audio->close_sending();
  return audio;
}

TEST(SttClient, FramesAndTranscriptOfASession) {
  FakeSttServer server;
  SttScript script;
  // 420 is 320 + 100: the empty chunk adds nothing.
  script.steps = {SttStep::wait_for_audio(420), SttStep::final_tokens({"How"})};
  // The token " yo" is not final and must leave no trace: the store grows from "How" to "How", "
  // are", " you", and the callback gets the joined text each time, not the new piece.
  script.last_messages = {R"({"tokens":[{"text":" are","is_final":true},{"text":" yo","is_final":false},)"
                          R"({"text":" you","is_final":true}]})"};
  server.add_connection(script);
  auto session = run(server, closed_channel({320, 0, 100}));
  ASSERT_TRUE(session.result.ok()) << session.result.error();
  EXPECT_EQ(session.transcripts, (std::vector<std::string>{"How", "How are you"}));
  // The server notes the end of the connection on its own side, so its record is read only once
  // that has happened.
  ASSERT_TRUE(server.wait_for([](const auto& c) { return c.size() == 1 && c[0].ended; }));
  const auto rec = server.connections()[0];
  EXPECT_EQ(rec.target, "/transcribe-websocket");
  // The comparison is by exact text, so it also fixes the order of the fields. "en" was not asked
  // for: language_hints() adds it to "ja".
  EXPECT_EQ(rec.config, R"({"api_key":"stt-key","model":"stt-rt-v5","audio_format":"pcm_s16le","sample_rate":16000,)"
                        R"("num_channels":1,"language_hints":["ja","en"],"enable_endpoint_detection":true})");
  // The 0-byte chunk must not show up as a binary frame, since the provider would take it as the
  // end of the audio. The one empty frame is the text frame that the sender writes last.
  EXPECT_EQ(rec.frames, (std::vector<SttFrame>{{false, 320}, {false, 100}, {true, 0}}));
}

TEST(SttClient, ProviderMessagesTable) {
  struct Case {
    std::string name;
    std::vector<SttStep> steps;
    std::optional<std::string> failure;
    std::vector<std::string> transcripts;
  };
  // In the first case the error is looked at before the tokens, so "x" is lost. In the third,
  // error_code is the number 503 and not a string, so the message cannot be read and is skipped.
  // The same case expects "Hello world" three times: a message with a token list triggers the
  // callback even when the list is empty or its token blank, and the text is trimmed as a whole.
  const std::vector<Case> cases = {
      {"an error ends the session; its tokens are not taken",
       {SttStep::final_tokens({"Hi"}),
        SttStep::send(R"({"tokens":[{"text":"x","is_final":true}],"error_code":"503","error_message":"busy"})")},
       "Soniox STT error: 503 - busy",
       {"Hi"}},
      {"an error without a message", {SttStep::send(R"({"error_code":"401"})")}, "Soniox STT error: 401 - ", {}},
      {"unreadable frames, binary frames and pings change nothing",
       {SttStep::send(R"({"error_code":503})"), SttStep::send("garbage"), SttStep::send_binary("\x01\x02"),
        SttStep::ping(), SttStep::final_tokens({" Hello", " world "}), SttStep::send(R"({"tokens":[]})"),
        SttStep::send(R"({"tokens":[{"text":"  ","is_final":true}]})"), SttStep::send(R"({"finished":true})")},
       std::nullopt,
       {"Hello world", "Hello world", "Hello world"}},
      {"finished ends the session",
       {SttStep::send(R"({"finished":true})"), SttStep::final_tokens({"late"})},
       std::nullopt,
       {}},
      {"a dropped connection ends it without an error", {SttStep::drop()}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSttServer server;
    SttScript script;
    script.steps = c.steps;
    script.finish = false;
    server.add_connection(script);
    // No chunk is sent and the channel is not closed, so the wait for `finished` after the end of
    // the audio cannot start: the steps of the case have to end the session.
    auto audio = std::make_shared<SttAudioChannel>();  // the microphone keeps the channel open
    auto session = run(server, audio);
    if (c.failure) {
      ASSERT_FALSE(session.result.ok());
      EXPECT_EQ(session.result.error(), *c.failure);
    } else {
      EXPECT_TRUE(session.result.ok()) << session.result.error();
    }
    EXPECT_EQ(session.transcripts, c.transcripts);
    // The queue has room, so a false here can only mean that the receiving side was closed. A
    // capture thread relies on this to stop.
    EXPECT_FALSE(audio->send(PcmChunk(2, 0))) << "the sender still holds the channel";
  }
}

TEST(SttClient, ConnectionFailuresAreReportedBeforeAnyFrame) {
  FakeSttServer server;
  {
    // The key is checked before the host is split or a connection opened, so the server sees
    // nothing. The channel must still be closed on this early way out.
    boost::asio::io_context io;
    SpeechSettings keyless = settings_for(server);
    keyless.provider_key.clear();
    auto audio = std::make_shared<SttAudioChannel>();
    auto result = testing::run_coroutine(
        io, run_stt_stream(keyless, "en", audio, make_stop_flag(), TranscriptCallback{}, SttLimits()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), kNoSpeechKey);
    EXPECT_FALSE(audio->send(PcmChunk(2, 0)));
    EXPECT_TRUE(server.connections().empty());
  }
  SttScript refused;
  refused.refuse_upgrade = true;
  server.add_connection(refused);
  auto audio = std::make_shared<SttAudioChannel>();
  auto session = run(server, audio);
  ASSERT_FALSE(session.result.ok());
  // The error text should carry the HTTP status of the refused upgrade, but not the key.
  EXPECT_NE(session.result.error().find("403"), std::string::npos) << session.result.error();
  EXPECT_EQ(session.result.error().find("stt-key"), std::string::npos);
  EXPECT_FALSE(audio->send(PcmChunk(2, 0)));
}

// A provider that never answers: a stop ends the session at once, and the end of the audio still goes out.
TEST(SttClient, AStopDoesNotWaitForASilentProvider) {
  FakeSttServer server;
  SttScript silent;
  silent.silent = true;
  server.add_connection(silent);
  auto audio = std::make_shared<SttAudioChannel>();
  auto stop = make_stop_flag();
  // Has no stop flag of its own: the loop ends only when send() is refused.
  std::thread microphone([audio] {
    while (audio->send(PcmChunk(320, 1))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  std::thread stopper([&] {
    // 3200 bytes are ten chunks of 320, so the stop falls in the middle of a running stream. The
    // flag is raised whatever the wait returns, as nothing else would end this session.
    server.wait_for([](const auto& c) { return !c.empty() && c[0].audio.size() >= 3200; });
    stop->store(true);
  });
  // Blocks until the stopper raises the flag, so both threads have to be running before this call
  // and are joined after it.
  auto session = run(server, audio, stop);
  stopper.join();
  microphone.join();  // ends because the sender closed the channel
  EXPECT_TRUE(session.result.ok());
  ASSERT_TRUE(server.wait_for([](const auto& c) { return c[0].audio_ended; }));
  EXPECT_TRUE(server.wait_for([](const auto& c) { return c[0].ended; })) << "the connection stayed open";
  const auto frames = server.connections()[0].frames;
  EXPECT_EQ(frames.back(), (SttFrame{true, 0}));
  // Each frame before the last is a whole chunk: a stop does not cut one short or slip an empty
  // frame in between.
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i], (SttFrame{false, 320}));
}

TEST(SttClient, AnOversizedMessageEndsLikeAReadError) {
  FakeSttServer server;
  SttScript script;
  // The message is 2002 bytes long against a limit of 1000. Apart from its length it is a valid
  // response without fields, which the loop would pass over, so only the limit can keep "never"
  // out of the transcript.
  script.steps = {SttStep::final_tokens({"ok"}), SttStep::send(std::string(2000, ' ') + "{}"),
                  SttStep::final_tokens({"never"})};
  script.finish = false;
  server.add_connection(script);
  SttLimits limits;
  limits.max_message_bytes = 1000;
  auto session = run(server, std::make_shared<SttAudioChannel>(), make_stop_flag(), "en", limits);
  EXPECT_TRUE(session.result.ok());
  EXPECT_EQ(session.transcripts, (std::vector<std::string>{"ok"}));
}

// Pins the default limits: whoever changes one in the header has to change it here too.
TEST(SttLimits, WrittenValues) {
  SttLimits l;
  EXPECT_EQ(l.connect, std::chrono::seconds(15));
  EXPECT_EQ(l.frame_write, std::chrono::seconds(10));
  EXPECT_EQ(l.finish_wait, std::chrono::seconds(10));
  EXPECT_EQ(l.max_message_bytes, 1u << 20);
}

}  // namespace
}  // namespace voxantra
