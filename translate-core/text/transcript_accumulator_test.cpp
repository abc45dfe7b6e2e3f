/*
 * Feeds fragments to the accumulator functions and compares the emitted events, in exact order,
 * with what is expected. A Recorder supplies the callback and keeps the events, while the
 * accumulator carries its text from one fragment to the next, so a result depends on the steps
 * before it. The output transcription is driven by a table; model text and the two flush functions
 * are called directly.
 */
#include "text/transcript_accumulator.h"

#include <gtest/gtest.h>

#include <vector>

namespace voxantra {
namespace {

using Events = std::vector<EngineEvent>;

// The callback captures this, so a Recorder must stay in place and outlive the callbacks taken
// from it.
struct Recorder {
  Events events;
  EventCallback callback() {
    return [this](EngineEvent e) { events.push_back(std::move(e)); };
  }
};

EngineEvent delta(const char* t) { return EngineEvent::text_delta(t); }
EngineEvent segment(const char* t) { return EngineEvent::sentence_segment(t); }
EngineEvent turn() { return EngineEvent::turn_started(); }

TEST(OutputTranscript, FragmentsBecomeDeltasAndSegments) {
  struct Step {
    const char* fragment;
    Events expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string turn_text_after;
  };
  const Case cases[] = {
      {"extension emits only its continuation",
       {{"Hello", {delta("Hello")}}, {"Hello world.", {delta(" world."), segment("Hello world."), turn()}}},
       ""},
      {"a repeat emits nothing", {{"Hi", {delta("Hi")}}, {"Hi", {}}}, "Hi"},
      {"a fresh fragment drops the unflushed text silently",
       {{"Hello", {delta("Hello")}}, {"Bye now.", {delta("Bye now."), segment("Bye now."), turn()}}},
       ""},
      {"blank fragments do nothing", {{"  ", {}}, {"", {}}}, ""},
      {"filler ends no segment", {{"Yes.", {delta("Yes.")}}}, "Yes."},
      {"a year does not end a sentence", {{"It was 2024.", {delta("It was 2024.")}}}, "It was 2024."},
      {"cleaning happens before reporting",
       {{"Ok... 1.000.000 people!", {delta("Ok  1000000 people!"), segment("Ok  1000000 people!"), turn()}}},
       ""},
      {"ideographic full stop flushes", {{"你好\u3002", {delta("你好\u3002"), segment("你好\u3002"), turn()}}}, ""},
      {"the test looks at the new part only",
       {{"Okay", {delta("Okay")}}, {"Okay.", {delta(".")}}},  // "." alone ends a sentence but has no content word
       "Okay."},
  };
  for (const auto& c : cases) {
    TranscriptAccumulator acc;
    Recorder rec;
    auto cb = rec.callback();
    for (const auto& step : c.steps) {
      // Events are cleared per step but acc is kept, so expected lists just what this fragment
      // added to the text already gathered.
      rec.events.clear();
      handle_output_transcript(step.fragment, acc, cb);
      EXPECT_EQ(rec.events, step.expected) << c.name << ": " << step.fragment;
    }
    EXPECT_EQ(acc.turn_text, c.turn_text_after) << c.name;
  }
}

TEST(ModelText, EachPartIsCleanedGatheredAndFlushed) {
  TranscriptAccumulator acc;
  Recorder rec;
  auto cb = rec.callback();
  // The blank part leaves no event and no text. The third part ends in "!", so "Let's " and "go
  // now!" are flushed as one segment, and " Next" starts the new turn text with its leading space
  // kept.
  handle_model_text("Let's ", acc, cb);
  handle_model_text("   ", acc, cb);
  handle_model_text("go... now!", acc, cb);
  handle_model_text(" Next", acc, cb);
  EXPECT_EQ(rec.events,
            (Events{delta("Let's "), delta("go  now!"), segment("Let's go  now!"), turn(), delta(" Next")}));
  EXPECT_EQ(acc.turn_text, " Next");
}

TEST(FlushSegment, BlankTurnTextIsClearedSilently) {
  // U+3000 counts as white space here, so the text is blank. previous_fragment must survive,
  // because a later fragment is still compared with it to find its continuation.
  TranscriptAccumulator acc{" \u3000 ", "prev"};
  Recorder rec;
  flush_segment(acc, rec.callback());
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(acc.turn_text, "");
  EXPECT_EQ(acc.previous_fragment, "prev");
}

TEST(FlushActiveSegment, PicksTheAccumulatorByMode) {
  for (bool translate : {false, true}) {
    TranscriptAccumulator output{"out text ", "x"};
    TranscriptAccumulator model{" model text", ""};
    Recorder rec;
    flush_active_segment(output, model, translate, rec.callback());
    // The segment arrives trimmed at both ends, and the accumulator that was not picked keeps its
    // text.
    EXPECT_EQ(rec.events, (Events{segment(translate ? "out text" : "model text"), turn()}));
    EXPECT_EQ(output.turn_text.empty(), translate);
    EXPECT_EQ(model.turn_text.empty(), !translate);
  }
}

}  // namespace
}  // namespace voxantra
