/*
 * Drives the live session loop from the outside, through the fixture's in-memory connection, audio
 * source, channels and manual clock, and compares what it sends, reports and returns. A test acts
 * through steps that each run the loop until it has nothing ready, so it can check the state right
 * after a step without sleeping or threads. Time moves only when a test advances the clock, which
 * lets the limits be checked on both sides of their boundary. A fixture holds one session from
 * setup to result, so the table tests build a new one for each row and set its inputs and write
 * failures before starting it.
 */
#include "provider/google/live/live_session.h"

#include <gtest/gtest.h>

#include "provider/google/live/live_session_fixture.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;
using Kind = EngineEvent::Kind;
// Inheriting the fixture lets a test body call its steps directly. A table test leaves this
// inherited session unstarted and uses a local fixture per row; the destructor then returns at
// once for the inherited one, and ends a started session that is still running.
struct LiveSession : ::testing::Test, LiveSessionFixture {};

// One long conversation in a single session, so later expectations depend on the state that
// earlier steps left: the transcript so far, the gate and the messages already sent.
TEST_F(LiveSession, ScriptedSessionInOrder) {
  start();
  EXPECT_EQ(sent(), (std::vector<std::string>{"setup"}));
  server(setup_complete());
  // The greeting and the end of audio wait for the server's acknowledgement; before it, setup is
  // the only message out.
  EXPECT_EQ(sent(), (std::vector<std::string>{"setup", greeting(), "end"}));

  // The learner speaks: two loud chunks go out as zeros, the third starts speech with its pre-roll.
  mic(quiet_chunk());
  // With the quiet chunk before them, the first two loud chunks bring the count to three chunks of
  // zeros. The third loud chunk releases the four captured chunks, the quiet one and all three
  // loud ones, which makes seven audio entries in total.
  mic(loud_chunk());
  mic(loud_chunk());
  mic(loud_chunk());
  EXPECT_EQ(sent_without_audio(), (std::vector<std::string>{"setup", greeting(), "end"}));
  // Skips the three opening messages (setup, greeting, end), so only the microphone's chunks
  // remain to compare.
  const auto all = sent();
  const std::vector<std::string> audio(all.begin() + 3, all.end());
  // The pre-roll holds the quiet chunk too: it is captured sound, only quiet.
  EXPECT_EQ(audio, (std::vector<std::string>{"audio:zeros", "audio:zeros", "audio:zeros", "audio:sound", "audio:sound",
                                             "audio:sound", "audio:sound"}));
  server(input_transcript("Hello"));

  // The model answers with speech, its transcript and a text part without a sentence end.
  server(output_transcript("Hi there."));
  // "AAAA" is base64 for three zero bytes, which is the audio_chunk({0, 0, 0}) expected below.
  server(model_audio("AAAA"));
  // The transcript repeats the text already received, and only the new tail may be reported: after
  // "Hi there." the delta is " How are you?", with its leading space, while the sentence segment
  // is trimmed.
  server(output_transcript("Hi there. How are you?"));
  // "Let me" has no closing punctuation, yet it must still come out as a segment before
  // response_completed, or the last words of a turn would be lost.
  server(R"({"serverContent":{"modelTurn":{"parts":[{"text":"Let me"}]}}})");
  mic(loud_chunk());  // muted while the model talks
  EXPECT_EQ(sent().back(), "audio:zeros");
  server(turn_complete());

  // Then the learner types and shares pictures.
  type("  what is 2+2 ");
  // Text of nothing but whitespace is dropped: it leaves neither a message nor an input_text event
  // in the lists below. The text typed before it is trimmed in both.
  type(" \t ");
  share({"QUJD", std::nullopt, false});
  // With the last field true, the clear-images text and an end of audio go out ahead of the
  // picture. The prompt travels in the same message as its image.
  share({"REVG", std::string("What is this?"), true});
  // A prompt of only spaces counts as no prompt, so this picture is expected without a "+" part.
  share({"R0hJ", std::string("   "), false});

  // The whole event list is compared, so an extra event fails the test as surely as a missing one.
  // Sharing pictures adds none, and each sentence segment is followed by a turn_started.
  const std::vector<EngineEvent> expected = {
      EngineEvent::input_text("Hello"),
      EngineEvent::text_delta("Hi there."),
      EngineEvent::sentence_segment("Hi there."),
      EngineEvent::turn_started(),
      EngineEvent::audio_chunk({0, 0, 0}),
      EngineEvent::text_delta(" How are you?"),
      EngineEvent::sentence_segment("How are you?"),
      EngineEvent::turn_started(),
      EngineEvent::text_delta("Let me"),
      EngineEvent::sentence_segment("Let me"),
      EngineEvent::turn_started(),
      EngineEvent::response_completed(),
      EngineEvent::input_text("what is 2+2"),
  };
  EXPECT_EQ(events, expected);
  // Skipping three entries leaves out the opening. Each image is followed by an end of audio; the
  // typed text is not.
  EXPECT_EQ(sent_without_audio(3), (std::vector<std::string>{
                                       "text:what is 2+2",
                                       "image:QUJD",
                                       "end",
                                       "text:" + std::string(kClearImagesText),
                                       "end",
                                       "image:REVG+What is this?",
                                       "end",
                                       "image:R0hJ",
                                       "end",
                                   }));
  EXPECT_FALSE(ended());
  // The end of the audio input is a normal way to finish: the result is a success, and its handle
  // is empty because the server sent no resumption update.
  source.end();
  settle();
  ASSERT_TRUE(ended());
  ASSERT_TRUE(result->ok());
  EXPECT_FALSE(result->value().has_value());
}

TEST_F(LiveSession, BargeInFlushesTheTurnTextBeforeAudioDone) {
  start_streaming();
  server(R"({"serverContent":{"modelTurn":{"parts":[{"text":"So the answer"}]}}})");
  // Both flags arrive in one message, so their order is the loop's own: the pending text is
  // flushed first, then audio_done, then response_completed. A listener therefore has the full
  // text of the turn before it is told that the audio stopped.
  server(R"({"serverContent":{"interrupted":true,"turnComplete":true}})");
  EXPECT_EQ(events, (std::vector<EngineEvent>{
                        EngineEvent::text_delta("So the answer"), EngineEvent::sentence_segment("So the answer"),
                        EngineEvent::turn_started(), EngineEvent::audio_done(), EngineEvent::response_completed()}));
}

// Seed text takes precedence over both the greeting and the resumption handle in choosing what is
// sent first. It is also sent without an end of audio.
TEST_F(LiveSession, OpeningTable) {
  struct Case {
    std::string name;
    std::optional<std::string> seed;
    std::optional<std::string> handle;
    std::vector<std::string> after_setup;
    bool reads_audio;
  };
  const std::vector<Case> cases = {
      {"fresh conversation greets", {}, {}, {greeting(), "end"}, true},
      {"resumed conversation does not greet again", {}, "h-1", {}, true},
      {"seed text instead of the greeting, no audio read", "Read this", {}, {"text:Read this"}, false},
      {"seed text also on a resumed connection", "Read this", "h-1", {"text:Read this"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSessionFixture f;
    // These values must be in place before start_streaming(), since the setup message, the first
    // one written, already carries the handle.
    f.inputs.values.seed_text = c.seed;
    f.inputs.values.resumption_handle = c.handle;
    f.start_streaming();
    f.mic(loud_chunk());
    EXPECT_EQ(f.sent_without_audio(1), c.after_setup);
    // The chunk is pushed in every row, but with seed text the loop must not even ask for it;
    // calls counts the requests, not the chunks delivered.
    EXPECT_EQ(f.source.calls > 0, c.reads_audio);
    // The handle must appear in the setup message exactly when one was given, whether or not seed
    // text is used.
    EXPECT_EQ(f.conn.sent().front().find("h-1") != std::string::npos, c.handle.has_value());
  }
}

TEST_F(LiveSession, DeclaredInputRateIsAtLeast16000) {
  // 8000 is declared as 16000, while 16000 and 48000 are declared unchanged.
  for (std::uint32_t rate : {8000u, 16000u, 48000u}) {
    LiveSessionFixture f(rate);
    f.start_streaming();
    // A quiet chunk is enough: it goes out as zeros at once, so the last message sent is an audio
    // message with the rate in it.
    f.mic(quiet_chunk());
    const auto& last = f.conn.sent().back();
    EXPECT_NE(last.find("rate=" + std::to_string(std::max(rate, 16000u))), std::string::npos) << rate;
  }
}

// Setup phase -----------------------------------------------------------------------------------------------------

TEST_F(LiveSession, SetupPhaseTable) {
  struct Case {
    std::string name;
    std::vector<WireFrame> frames;
    std::optional<CoreError> error;  // none: the session streams
    std::vector<EngineEvent> events;
  };
  // An error sent by the server is both reported as an event and returned, while a lost or closed
  // connection is only returned. Code 429 and status UNAVAILABLE give a conflict; the refused
  // request with code 400 gives a server error. UNAVAILABLE is recognised by its status alone, as
  // that row has no code.
  const std::vector<Case> cases = {
      {"acknowledged", {WireFrame::text(setup_complete())}, {}, {}},
      {"unreadable and other frames are skipped",
       {WireFrame::text("garbage"), WireFrame::text("{}"), WireFrame::binary("\xff"), WireFrame::pong(),
        WireFrame::text(setup_complete())},
       {},
       {}},
      {"end of the connection", {WireFrame::end()}, CoreError::network("Closed during setup"), {}},
      {"read error", {WireFrame::error("tls: bad record")}, CoreError::network("tls: bad record"), {}},
      {"close with its frame",
       {WireFrame::closed(CloseFrame{1008, "policy"})},
       CoreError::network("Closed during setup: code=1008 reason=policy"),
       {}},
      {"close without frame",
       {WireFrame::closed(std::nullopt)},
       CoreError::network("Closed during setup: no frame"),
       {}},
      {"rate limited without message",
       {WireFrame::text(R"({"error":{"code":429}})")},
       CoreError::conflict("unknown setup error"),
       {EngineEvent::error("unknown setup error")}},
      {"refused",
       {WireFrame::text(R"({"error":{"code":400,"message":"bad model","status":"INVALID_ARGUMENT"}})")},
       CoreError::server("bad model"),
       {EngineEvent::error("bad model")}},
      {"unavailable counts as retryable",
       {WireFrame::text(R"({"error":{"message":"busy","status":"UNAVAILABLE"}})")},
       CoreError::conflict("busy"),
       {EngineEvent::error("busy")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSessionFixture f;
    f.start();
    for (const auto& frame : c.frames) f.push(frame);
    EXPECT_EQ(f.events, c.events);
    if (c.error) {
      ASSERT_TRUE(f.ended());
      ASSERT_FALSE(f.result->ok());
      EXPECT_EQ(f.result->error(), *c.error);
      // A failed setup must not let the greeting out: setup stays the only message.
      EXPECT_EQ(f.sent(), (std::vector<std::string>{"setup"}));
    } else {
      EXPECT_FALSE(f.ended());
      EXPECT_EQ(f.sent(), (std::vector<std::string>{"setup", greeting(), "end"}));
    }
  }
}

TEST_F(LiveSession, SetupTimesOutAfter30Seconds) {
  start();
  // Steps of one second stop just short of the limit: the session still waits at 29 s and has
  // ended at exactly 30 s.
  run_for(29s, 1s);
  EXPECT_FALSE(ended());
  run_for(1s, 1s);
  ASSERT_TRUE(ended());
  EXPECT_EQ(result->error(), CoreError::network("[Voxantra] Timeout waiting for setupComplete"));
}

TEST_F(LiveSession, LateSetupCompleteIsAccepted) {
  start();
  run_for(28s, 1s);
  server(setup_complete());
  EXPECT_FALSE(ended());
  EXPECT_EQ(sent(), (std::vector<std::string>{"setup", greeting(), "end"}));
}

TEST_F(LiveSession, StopDuringSetupEndsAfterTheOpening) {
  start();
  // Raising the flag wakes nothing by itself, so the clock has to move before the loop can notice
  // it. No setupComplete arrives here, yet the opening is still written before the session ends,
  // and the result is a success.
  inputs.stop_flag->store(true);
  advance(5s);
  ASSERT_TRUE(ended());
  EXPECT_TRUE(result->ok());
  EXPECT_EQ(sent(), (std::vector<std::string>{"setup", greeting(), "end"}));
}

// Writes --------------------------------------------------------------------------------------------------------------

TEST_F(LiveSession, FailedWritesEndTheConnectionWithNetworkError) {
  struct Case {
    std::string name;
    // Setup is write 0, the greeting 1 and its end of audio 2, so 3 is the first write after the
    // opening. No row feeds the microphone, as an audio message would shift this count.
    std::size_t writes_before_failure;  // counted from the start of the session
    std::function<void(LiveSessionFixture&)> act;
  };
  const std::vector<Case> cases = {
      {"setup", 0, [](LiveSessionFixture&) {}},
      {"greeting", 1, [](LiveSessionFixture& f) { f.server(setup_complete()); }},
      {"greeting's end of audio", 2, [](LiveSessionFixture& f) { f.server(setup_complete()); }},
      {"typed text", 3,
       [](LiveSessionFixture& f) {
         f.server(setup_complete());
         f.type("hello");
       }},
      {"image", 3,
       [](LiveSessionFixture& f) {
         f.server(setup_complete());
         f.share({"QUJD", std::nullopt, false});
       }},
      {"nudge", 3,
       [](LiveSessionFixture& f) {
         f.server(setup_complete());
         f.run_for(6s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSessionFixture f;
    // Must be armed before start(), because the setup message is written there and the first row
    // fails on it.
    f.conn.fail_writes_after(c.writes_before_failure, "broken pipe");
    f.start();
    c.act(f);
    ASSERT_TRUE(f.ended());
    ASSERT_FALSE(f.result->ok());
    EXPECT_EQ(f.result->error(), CoreError::network("broken pipe"));
    // Typed text is reported only once it has been written, so a failed write must leave no
    // input_text event behind.
    for (const auto& e : f.events) EXPECT_NE(e.kind, Kind::InputText);
  }
}

TEST_F(LiveSession, FailedAudioWriteEndsTheConnectionWithNetworkError) {
  start_streaming();
  server(resumption_update("h-1", true));
  conn.fail_writes_after(0, "broken pipe");
  mic(quiet_chunk());
  ASSERT_TRUE(ended());
  // A failed audio write returns its own message, not the connection's "broken pipe" that the
  // other writes pass on.
  EXPECT_EQ(result->error(), CoreError::network("Audio write failed or timed out"));
  EXPECT_EQ(inputs.received_handle, std::optional<std::string>("h-1"));  // the next connection resumes with it
}

// The server sends a new handle and closes while one of our writes is under way: the write fails because the close
// is being answered, and the frames the server sent before it are still waiting in the queue. The connection ends
// as the server's close ends it, with that handle and without an error, whichever write it was.
TEST_F(LiveSession, AWriteThatFailsWhileTheServerClosesEndsLikeTheClose) {
  const std::vector<std::pair<std::string, std::function<void(LiveSessionFixture&)>>> writes = {
      {"audio", [](LiveSessionFixture& f) { f.mic(loud_chunk()); }},
      {"typed text", [](LiveSessionFixture& f) { f.type("hello"); }},
      {"image",
       [](LiveSessionFixture& f) {
         f.share({"QUJD", std::nullopt, false});
       }},
      {"nudge", [](LiveSessionFixture& f) { f.run_for(6s); }},
  };
  for (const auto& [name, start_write] : writes) {
    SCOPED_TRACE(name);
    LiveSessionFixture f;
    f.start_streaming();
    f.server(resumption_update("h-1", true));
    // Stalling starts only after the opening and the first handle are through, so the write under
    // test is the one that hangs.
    f.conn.stall_writes(true);
    start_write(f);
    ASSERT_FALSE(f.ended());  // the write hangs
    // These frames go straight to the connection, not through server(), which would run the loop
    // after each one. The new handle, the go-away and the close must all be waiting when the loop
    // next runs.
    f.conn.push(WireFrame::text(resumption_update("h-2", true)));
    f.conn.push(WireFrame::text(R"({"goAway":{"timeLeft":"5s"}})"));
    f.conn.begin_peer_close();
    f.settle();
    ASSERT_TRUE(f.ended());
    ASSERT_TRUE(f.result->ok()) << f.result->error().display();
    // Getting h-2 and not h-1 shows that the frames still queued were read after the write had
    // failed.
    EXPECT_EQ(f.result->value(), std::optional<std::string>("h-2"));
    EXPECT_EQ(f.inputs.received_handle, std::optional<std::string>("h-2"));
    for (const auto& e : f.events) EXPECT_NE(e.kind, Kind::Error);
  }
}

TEST_F(LiveSession, TypedTextThatTimesOutIsNotReported) {
  start_streaming();
  conn.stall_writes(true);
  type("hello");
  // One millisecond short of the 10 s write limit, so the next step lands exactly on it.
  advance(9999ms);
  EXPECT_FALSE(ended());
  advance(1ms);
  ASSERT_TRUE(ended());
  EXPECT_EQ(result->error(), CoreError::network("Write timed out after 10000ms"));
  // The text never got out, so it must not appear as something the learner said.
  EXPECT_TRUE(events.empty());
}

TEST_F(LiveSession, ImageWriteLimitIs30Seconds) {
  start_streaming();
  conn.stall_writes(true);
  share({"QUJD", std::nullopt, false});
  // Images have a longer limit than typed text: at 29 s, well past the 10 s that ends a text
  // write, the session must still be waiting.
  advance(29s);
  EXPECT_FALSE(ended());
  advance(1s);
  ASSERT_TRUE(ended());
  EXPECT_EQ(result->error(), CoreError::network("Write timed out after 30000ms"));
}

// Exits while streaming -----------------------------------------------------------------------------------------------

TEST_F(LiveSession, StreamingExitsTable) {
  struct Case {
    std::string name;
    std::function<void(LiveSessionFixture&)> act;
    std::optional<CoreError> error;     // none: success
    std::optional<std::string> handle;  // the handle of a success
    std::vector<EngineEvent> events;
    // This is checked apart from the result: after a server error the result carries no handle,
    // yet the one received stays in the inputs. Only the last row, which gets no resumption
    // update, expects none.
    std::optional<std::string> received = "h-9";  // what the next connection resumes with
  };
  const auto with_handle = [](LiveSessionFixture& f) { f.server(resumption_update("h-9", true)); };
  const std::vector<Case> cases = {
      {"connection ends",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         f.push(WireFrame::end());
       },
       {},
       "h-9",
       {}},
      {"read error",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         f.push(WireFrame::error("reset"));
       },
       {},
       "h-9",
       {}},
      {"close frame",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         f.push(WireFrame::closed(CloseFrame{1000, ""}));
       },
       {},
       "h-9",
       {}},
      {"unresumable update keeps the earlier handle",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         // Neither this update nor the next may replace h-9; overwriting it would lose the handle
         // the next connection needs.
         f.server(resumption_update("h-10", false));
         f.server(resumption_update("", true));
         f.push(WireFrame::end());
       },
       {},
       "h-9",
       {}},
      {"go-away only logs; the close then ends",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         f.server(R"({"goAway":{"timeLeft":"30s"}})");
         EXPECT_FALSE(f.ended());
         f.push(WireFrame::closed(std::nullopt));
       },
       {},
       "h-9",
       {}},
      {"60 s without a server item",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         // 59750 ms is 239 steps of 250 ms, counted from the resumption update, as no time has
         // passed before it. One more step reaches 60 s, and the silence ends the session as a
         // success with its handle.
         f.run_for(59750ms);
         EXPECT_FALSE(f.ended());
         f.advance(250ms);
       },
       {},
       "h-9",
       {}},
      {"end of audio input",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         f.source.end();
         f.settle();
       },
       {},
       "h-9",
       {}},
      {"server error drops the handle",
       [&](LiveSessionFixture& f) {
         with_handle(f);
         // The error and the end of a turn share one message, and the error wins: no
         // response_completed is expected beside it.
         f.server(R"({"error":{"code":500,"message":"internal"},"serverContent":{"turnComplete":true}})");
       },
       CoreError::server("internal"),
       {},
       {EngineEvent::error("internal")}},
      {"rate limit while streaming",
       [&](LiveSessionFixture& f) { f.server(R"({"error":{"code":429}})"); },
       CoreError::conflict("unknown server error"),
       {},
       {EngineEvent::error("unknown server error")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSessionFixture f;
    f.start_streaming();
    c.act(f);
    ASSERT_TRUE(f.ended());
    if (c.error) {
      ASSERT_FALSE(f.result->ok());
      EXPECT_EQ(f.result->error(), *c.error);
    } else {
      ASSERT_TRUE(f.result->ok()) << f.result->error().display();
      EXPECT_EQ(f.result->value(), c.handle);
    }
    EXPECT_EQ(f.events, c.events);
    EXPECT_EQ(f.inputs.received_handle, c.received);
  }
}

TEST_F(LiveSession, PingsFeedTheSilenceWatchdog) {
  start_streaming();
  run_for(50s, 1s);
  // The ping restarts the 60 s count. The session is then alive at 100 s in total, 50 s after the
  // ping, and ends at 110 s, 60 s after it. push_control() does not run the loop, hence the
  // settle() that follows.
  conn.push_control(WireFrame::Kind::Ping);
  settle();
  run_for(50s, 1s);
  EXPECT_FALSE(ended());
  run_for(10s, 1s);
  EXPECT_TRUE(ended());
}

// The stop flag raised while the loop waits is honoured by whichever source wakes it.
TEST_F(LiveSession, StopFlagAtEachWait) {
  const std::vector<std::pair<std::string, std::function<void(LiveSessionFixture&)>>> wakers = {
      {"server frame", [](LiveSessionFixture& f) { f.server("{}"); }},
      {"audio chunk", [](LiveSessionFixture& f) { f.mic(loud_chunk()); }},
      {"empty audio chunk", [](LiveSessionFixture& f) { f.mic(PcmChunk{}); }},
      {"tick", [](LiveSessionFixture& f) { f.advance(250ms); }},
      {"image",
       [](LiveSessionFixture& f) {
         f.share({"QUJD", std::nullopt, false});
       }},
      {"typed text", [](LiveSessionFixture& f) { f.type("hello"); }},
  };
  for (const auto& [name, wake] : wakers) {
    SCOPED_TRACE(name);
    LiveSessionFixture f;
    f.start_streaming();
    // Taken after the opening, so that anything written once the flag is up shows as a difference.
    const auto before = f.conn.sent().size();
    f.inputs.stop_flag->store(true);
    // The item that wakes the loop is not acted on: the flag is checked first, so the typed text,
    // for example, is neither sent nor reported.
    wake(f);
    ASSERT_TRUE(f.ended());
    EXPECT_TRUE(f.result->ok());
    EXPECT_EQ(f.conn.sent().size(), before);  // nothing more went out
    EXPECT_TRUE(f.events.empty());
  }
}

// Audio the source holds already is taken without a wait, in its order among the chunks that arrive by waiting:
// here three loud chunks start speech (the first two go out as zeros, then the pre-roll as captured).
TEST_F(LiveSession, AudioTheSourceHoldsIsTakenWithoutAWaitInItsOrder) {
  start_streaming();
  const std::size_t opening = conn.sent().size();
  // The loop is already waiting in next_chunk() at this point, so the 11000 chunk pushed next is
  // delivered first and these two follow it.
  source.ready = {pcm_chunk(12000), pcm_chunk(13000)};  // looked at when the loop next waits for audio
  mic(pcm_chunk(11000));
  mic(pcm_chunk(14000));
  // The first sample of each chunk sent (0 for zeros), in the order they went out.
  EXPECT_EQ(sent_without_audio(opening), std::vector<std::string>{});
  // 11000 and 12000 go out as zeros, and 13000 is the third loud chunk that starts speech. The
  // pre-roll then repeats all three as captured, and 14000 follows directly.
  EXPECT_EQ(sent_chunk_starts(), (std::vector<int>{0, 0, 11000, 12000, 13000, 14000}));
  EXPECT_EQ(source.calls, 3);  // a wait for the first chunk, for the last, and the one still running
}

// Chunks the source holds already share a message (40 ms at most); a chunk with none behind it goes out at once.
TEST_F(LiveSession, ChunksTheSourceHoldsShareMessagesAndNoneWaitsForALaterOne) {
  start_streaming();
  const std::size_t opening = conn.sent().size();
  // Counts every message since the opening; the check at the end that none of them is anything but
  // audio is what makes this a count of audio messages.
  const auto audio_messages = [&] { return conn.sent().size() - opening; };
  struct Case {
    int held;                  // chunks of 20 ms the source holds when the next one arrives
    std::size_t new_messages;  // messages that arrival sends
  };
  // The arriving chunk adds one to those held, and two chunks fill a message: 2 held make 3 chunks
  // in 2 messages, 3 held make 4 chunks, also in 2. The final row checks that a lone chunk is
  // still not delayed after the grouped ones.
  const std::vector<Case> cases = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {0, 1}};
  std::vector<int> expected_starts;
  std::int16_t next = 10;  // quiet amplitudes: the gate stays idle
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    const std::size_t before = audio_messages();
    // The arriving chunk takes the lower number because it is processed before the held ones.
    const std::int16_t first = next++;
    for (int i = 0; i < c.held; ++i) source.ready.push_back(pcm_chunk(next++));
    mic(pcm_chunk(first));
    EXPECT_EQ(audio_messages() - before, c.new_messages);
    for (std::int16_t v = first; v < next; ++v) expected_starts.push_back(0);  // the quiet gate sends zeros
  }
  EXPECT_EQ(sent_without_audio(opening), std::vector<std::string>{});
  EXPECT_EQ(sent_chunk_starts(), expected_starts);
}

// The source may gather audio while nothing the learner says can reach the model yet; from the first loud chunk, and
// through speech, every piece wakes the loop.
TEST_F(LiveSession, TheSourceGathersAudioOnlyWhileNobodySpeaks) {
  using std::chrono::milliseconds;
  const milliseconds gather{40};
  const milliseconds every_piece{0};
  start_streaming();
  // The source is told once when streaming starts, so the steps below begin in the gathering
  // state.
  EXPECT_EQ(source.wake_amounts, std::vector<milliseconds>{gather});
  struct Step {
    const char* what;
    std::vector<PcmChunk> chunks;
    std::vector<milliseconds> told;  // the calls these chunks add
  };
  // The steps run in one session and build on each other. A call is expected only where the amount
  // changes: a lone loud chunk switches to every piece and the quiet one after it switches back,
  // while pauses within speech change nothing. The 30 quiet chunks, 600 ms in all, are long enough
  // to end the speech.
  const std::vector<Step> steps = {
      {"quiet", {quiet_chunk(), quiet_chunk()}, {}},
      {"a loud chunk that stays alone", {loud_chunk(), quiet_chunk()}, {every_piece, gather}},
      {"an onset", {loud_chunk(), loud_chunk(), loud_chunk()}, {every_piece}},
      {"speech with pauses", {quiet_chunk(), loud_chunk(), quiet_chunk()}, {}},
      {"the end of speech", std::vector<PcmChunk>(30, quiet_chunk()), {gather}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Earlier calls stay in the list, so only those added after this point are compared with the
    // step.
    const std::size_t before = source.wake_amounts.size();
    for (const auto& chunk : step.chunks) mic(chunk);
    EXPECT_EQ(std::vector<milliseconds>(source.wake_amounts.begin() + static_cast<std::ptrdiff_t>(before),
                                        source.wake_amounts.end()),
              step.told);
  }
  // While the model talks the microphone is muted: its loud chunks cannot reach the model, so nothing changes.
  const auto told = source.wake_amounts;
  server(model_audio("AAAA"));
  // Four loud chunks are one more than it takes to start speech, so an unmuted microphone would
  // have switched the source to every piece.
  for (int i = 0; i < 4; ++i) mic(loud_chunk());
  EXPECT_EQ(source.wake_amounts, told);
}

TEST_F(LiveSession, ClosedInputChannelsDoNotEndTheSession) {
  start_streaming();
  // Dropping the senders closes both channels while the loop may be waiting on them. It has to go
  // on without them, which the clock step and the transcript after it check.
  images.sender.reset();
  texts.sender.reset();
  settle();
  advance(250ms);
  EXPECT_FALSE(ended());
  server(output_transcript("Still here."));
  EXPECT_EQ(events.front(), EngineEvent::text_delta("Still here."));
}

}  // namespace
}  // namespace voxantra::testing
