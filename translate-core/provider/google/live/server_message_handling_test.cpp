/*
 * Feeds single frames to handle_server_item and checks the outcome, the emitted events and the
 * state left behind. Handling bundles the limits, loop state, event sink and stop flag that the
 * call needs. Its state lives on between calls, so a test can build up a turn from several frames.
 * Times are offsets from a fixed start and are passed in by hand, so nothing waits and the
 * expected instants are exact.
 */
#include "provider/google/live/server_message_handling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voxantra {
namespace {

using namespace std::chrono_literals;
using Outcome = ServerItemOutcome::Kind;

// Member order matters: state is built from limits and start, which must be initialised before it.
// The emit callback captures this, so an instance must stay where it was created.
struct Handling {
  LiveLoopLimits limits;
  Clock::time_point start = Clock::time_point{} + 100s;
  LiveLoopState state{limits, nullptr, nullptr, start, 16000};
  std::vector<EngineEvent> events;
  EventCallback emit = [this](EngineEvent e) { events.push_back(std::move(e)); };
  StopFlag stop = make_stop_flag();
  bool translate = false;

  ServerItemOutcome text(const std::string& json, Clock::duration at = 1s) { return item(WireFrame::text(json), at); }
  ServerItemOutcome item(WireFrame f, Clock::duration at = 1s) {
    // Built anew for each call, so a test may change translate between frames.
    const ServerHandlingContext ctx{emit, stop, translate, limits};
    return handle_server_item(std::move(f), state, ctx, start + at);
  }
};

TEST(ServerMessageHandling, TurnEndRecordsWhetherTheModelAsked) {
  struct Case {
    std::vector<std::string> frames;
    bool asked;
  };
  const std::vector<Case> cases = {
      {{R"({"serverContent":{"outputTranscription":{"text":"How are you? "}}})"}, true},
      {{R"({"serverContent":{"outputTranscription":{"text":"Done."}}})"}, false},
      {{R"({"serverContent":{"modelTurn":{"parts":[{"text":"\u4f60\u597d\uff1f"}]}}})"}, true},
      {{R"({"serverContent":{"outputTranscription":{"text":"Ready?"}}})",
        R"({"serverContent":{"modelTurn":{"parts":[{"text":"Then go."}]}}})"},
       false},
  };
  for (const auto& c : cases) {
    Handling h;
    for (const auto& f : c.frames) (void)h.text(f);
    EXPECT_EQ(h.text(R"({"serverContent":{"turnComplete":true}})", 2s).kind, Outcome::EndOfPass);
    EXPECT_EQ(h.state.timing.asked, c.asked) << c.frames.front();
    EXPECT_EQ(h.state.timing.question_wait_until.has_value(), c.asked);
    if (c.asked) {
      // The turn ends at 2 s and the default question wait adds 7 s.
      EXPECT_EQ(*h.state.timing.question_wait_until, h.start + 9s);
    }
    EXPECT_TRUE(h.state.turn_raw_text.empty());
    EXPECT_EQ(h.events.back(), EngineEvent::response_completed());
  }
}

TEST(ServerMessageHandling, BargeInAndTurnEndInOneMessage) {
  Handling h;
  (void)h.text(R"({"serverContent":{"outputTranscription":{"text":"Is it?"}}})");
  // Drops the events of the transcript, leaving just those of the closing message to compare.
  h.events.clear();
  (void)h.text(R"({"serverContent":{"interrupted":true,"turnComplete":true,"generationComplete":true}})");
  // Barge-in and turn end each emit their own closing event, in that order, while the two
  // completion flags together give a single response_completed.
  EXPECT_EQ(h.events, (std::vector<EngineEvent>{EngineEvent::audio_done(), EngineEvent::response_completed()}));
  EXPECT_FALSE(h.state.timing.asked);  // the barge-in emptied the turn text first
  EXPECT_EQ(h.state.last_evt, "turn_complete");
}

// Speech that is not base64 ("BBB=" leaves bits over) is counted as received but carries nothing to play.
TEST(ServerMessageHandling, PartsInOrderAudioBeforeText) {
  Handling h;
  (void)h.text(R"({"serverContent":{"modelTurn":{"parts":[
      {"inlineData":{"data":"AAA="},"text":"One"},
      {"inlineData":{"data":"AQI="},"text":"hidden","thought":true},
      {"inlineData":{"data":""},"text":"  "},
      {"inlineData":{"data":"BBB="}}]}}})");
  // The thought's text is hidden but the speech in the same part is still played: "AQI=" decodes
  // to the bytes 1 and 2.
  EXPECT_EQ(h.events, (std::vector<EngineEvent>{EngineEvent::audio_chunk({0, 0}), EngineEvent::text_delta("One"),
                                                EngineEvent::audio_chunk({1, 2})}));
  // Three parts have data of four characters each, hence 3 chunks and 12 bytes; the part with
  // empty data adds to neither.
  EXPECT_EQ(h.state.audio_rx, 3u);
  EXPECT_EQ(h.state.rx_bytes, 12u);
  EXPECT_EQ(h.state.last_evt, "audio_chunk");
  EXPECT_EQ(h.state.turn_raw_text, "One");
}

TEST(ServerMessageHandling, TranslateModeIgnoresModelText) {
  Handling h;
  h.translate = true;
  (void)h.text(R"({"serverContent":{"modelTurn":{"parts":[{"text":"Hola."}]}}})");
  EXPECT_TRUE(h.events.empty());
  // Ignored text must not count as model output either, or it would mark the model as talking with
  // nothing to hear.
  EXPECT_FALSE(h.state.timing.model_active);
}

// The hold starts at the turn end, 3 s, and not at the last speech, 1 s. generationComplete alone
// is enough to arm it.
TEST(ServerMessageHandling, ModelOutputMutesAndTurnEndArmsTheHold) {
  Handling h;
  (void)h.text(R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AAA="}}]}}})", 1s);
  EXPECT_TRUE(h.state.timing.model_active);
  EXPECT_TRUE(h.state.gate.hold().mic_muted);
  EXPECT_FALSE(h.state.gate.hold().hold_armed);
  EXPECT_EQ(h.state.timing.last_model_output_at, h.start + 1s);
  (void)h.text(R"({"serverContent":{"generationComplete":true}})", 3s);
  EXPECT_FALSE(h.state.timing.model_active);
  EXPECT_TRUE(h.state.gate.hold().hold_armed);
  EXPECT_EQ(h.state.gate.hold().hold_started_at, h.start + 3s);
  EXPECT_EQ(h.state.last_evt, "generation_complete");
}

TEST(ServerMessageHandling, OutcomesTable) {
  struct Case {
    std::string name;
    WireFrame frame;
    bool stop;
    Outcome outcome;
    std::size_t events;
  };
  // The event count tells a message that was read from one that was dropped, where the outcome is
  // the same. The null turnComplete fails to parse, and \xc3 opens a two-byte UTF-8 sequence that
  // never finishes, so neither reaches the content step.
  const std::vector<Case> cases = {
      {"empty message", WireFrame::text("{}"), false, Outcome::EndOfPass, 0},
      {"unreadable", WireFrame::text(R"({"serverContent":{"turnComplete":null}})"), false, Outcome::EndOfPass, 0},
      {"ping", WireFrame::ping(), false, Outcome::EndOfPass, 0},
      {"binary that is not text", WireFrame::binary("\xc3"), false, Outcome::EndOfPass, 0},
      {"binary text is read", WireFrame::binary(R"({"serverContent":{"interrupted":true}})"), false, Outcome::EndOfPass,
       1},
      {"second setupComplete drops its content",
       WireFrame::text(R"({"setupComplete":{},"serverContent":{"turnComplete":true}})"), false, Outcome::NextPass, 0},
      {"stop flag before reading", WireFrame::text(R"({"serverContent":{"turnComplete":true}})"), true,
       Outcome::EndSuccess, 0},
      {"empty input transcript", WireFrame::text(R"({"serverContent":{"inputTranscription":{}}})"), false,
       Outcome::EndOfPass, 0},
      {"end", WireFrame::end(), false, Outcome::EndSuccess, 0},
      {"close", WireFrame::closed(CloseFrame{1001, "away"}), false, Outcome::EndSuccess, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handling h;
    h.stop->store(c.stop);
    EXPECT_EQ(h.item(c.frame, 7s).kind, c.outcome);
    EXPECT_EQ(h.events.size(), c.events);
    // Holds for every row, including frames that were skipped or ended the session.
    EXPECT_EQ(h.state.last_server_message_at, h.start + 7s);
  }
}

TEST(ServerMessageHandling, ServerErrorReleasesTheHandle) {
  Handling h;
  (void)h.text(R"({"sessionResumptionUpdate":{"newHandle":"h-1","resumable":true}})");
  // Makes sure a handle was really stored; otherwise its absence at the end would prove nothing.
  ASSERT_EQ(h.state.resumption_handle, "h-1");
  auto out = h.text(R"({"error":{"code":503,"status":"UNAVAILABLE"}})");
  EXPECT_EQ(out.kind, Outcome::EndError);
  // The frame has a code and a status but no message, so the fallback text is expected.
  EXPECT_EQ(*out.error, CoreError::conflict("unknown server error"));
  EXPECT_FALSE(h.state.resumption_handle.has_value());
}

}  // namespace
}  // namespace voxantra
