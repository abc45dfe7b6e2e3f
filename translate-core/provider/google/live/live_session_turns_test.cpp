// The microphone hold and the tutor's nudges inside a running loop, with the microphone delivering a chunk every
// 100 ms as a real one does.
#include <gtest/gtest.h>

#include <functional>

#include "provider/google/live/live_session_fixture.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;

struct TurnsHarness : LiveSessionFixture {
  Clock::time_point t0;

  // A streaming session one second old with a finished model turn that said `text`.
  void after_turn(const std::string& text) {
    start_streaming();
    run_for(1s);
    server(output_transcript(text));
    server(turn_complete());
    t0 = timer.clock().now();
  }
  Clock::duration since_turn() const { return timer.clock().now() - t0; }

  // Streams one chunk every 100 ms for `total`; `chunk_at` picks each chunk by the time since the turn ended.
  // Returns the times (since the turn ended) at which nudges went out.
  std::vector<Clock::duration> stream(Clock::duration total,
                                      const std::function<PcmChunk(Clock::duration)>& chunk_at = {}) {
    std::vector<Clock::duration> nudges;
    for (Clock::duration done{}; done < total; done += 100ms) {
      advance(100ms);
      mic(chunk_at ? chunk_at(since_turn()) : quiet_chunk());
      while (count_sent(nudge()) > nudges.size()) nudges.push_back(since_turn());
    }
    return nudges;
  }
  // The time since the turn ended at which captured sound first went out, streaming loud chunks.
  std::optional<Clock::duration> first_sound_within(Clock::duration total) {
    const auto before = count_sent("audio:sound");
    for (Clock::duration done{}; done < total; done += 100ms) {
      advance(100ms);
      mic(loud_chunk());
      if (count_sent("audio:sound") > before) return since_turn();
    }
    return std::nullopt;
  }
};

struct Turns : ::testing::Test, TurnsHarness {};

// After a model turn the microphone reopens once playback is idle, even when the server sends nothing more and the
// chunks keep coming.
TEST_F(Turns, MicReopensWhenPlaybackIsIdleWithoutServerFrames) {
  after_turn("Your turn.");
  EXPECT_FALSE(first_sound_within(1s).has_value());
  inputs.hold_release->store(true);
  const auto opened = first_sound_within(1s);
  ASSERT_TRUE(opened.has_value());
  EXPECT_LE(*opened, 1300ms);  // the third loud chunk after playback went idle starts speech
}

TEST_F(Turns, MicReopensSixSecondsAfterTheTurnWithoutPlaybackNews) {
  after_turn("Your turn.");
  const auto opened = first_sound_within(10s);
  ASSERT_TRUE(opened.has_value());
  EXPECT_GE(*opened, 6s + 200ms);  // opened at 6 s, then two onset chunks as zeros
  EXPECT_LE(*opened, 6s + 300ms);
}

TEST_F(Turns, InterruptingTheSpeechOpensTheMicAtOnce) {
  start_streaming();
  server(model_audio("AAAA"));
  mic(loud_chunk());
  inputs.gate_reset->store(true);
  mic(loud_chunk());
  mic(loud_chunk());
  mic(loud_chunk());
  EXPECT_EQ(count_sent("audio:sound"), 3u);
  EXPECT_FALSE(inputs.gate_reset->load());
}

TEST_F(Turns, NudgeTimingTable) {
  struct Case {
    std::string name;
    std::string turn_text;
    bool nudges_on;
    std::function<void(TurnsHarness&)> before;  // runs right after the turn ends
    Clock::duration run;
    std::vector<std::pair<Clock::duration, Clock::duration>> windows;  // one per expected nudge
  };
  const std::vector<Case> cases = {
      {"statement: after 5 s, while the mic is still held", "That is all.", true, nullptr, 5500ms, {{5s, 5250ms}}},
      {"question: not before 7 s", "How are you?", true, nullptr, 7500ms, {{7s, 7250ms}}},
      {"repeats at least 6 s apart",
       "That is all.",
       true,
       nullptr,
       18s,
       {{5s, 5250ms}, {11s, 11250ms}, {17s, 17250ms}}},
      {"nudges off", "That is all.", false, nullptr, 20s, {}},
      {"a typed text holds it back until the learner was quiet 5 s",
       "That is all.",
       true,
       [](TurnsHarness& t) {
         t.run_for(2s);
         t.type("wait");
       },
       7500ms,
       {{7s, 7250ms}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TurnsHarness t;
    t.inputs.values.nudges = c.nudges_on;
    t.after_turn(c.turn_text);
    if (c.before) c.before(t);
    const auto nudges = t.stream(c.run - t.since_turn());
    ASSERT_EQ(nudges.size(), c.windows.size());
    for (std::size_t i = 0; i < nudges.size(); ++i) {
      EXPECT_GE(nudges[i], c.windows[i].first) << i;
      EXPECT_LE(nudges[i], c.windows[i].second) << i;
    }
  }
}

TEST_F(Turns, NoNudgeWhileTheModelTalksOrTheLearnerSpeaks) {
  after_turn("How are you?");
  // The hold ends at 6 s; the learner then speaks without pause for 10 s.
  const auto nudges = stream(16s, [](Clock::duration since) { return since >= 6s ? loud_chunk() : quiet_chunk(); });
  EXPECT_TRUE(nudges.empty());

  LiveSessionFixture talking;
  talking.start_streaming();
  talking.server(model_audio("AAAA"));  // no turn end: the model is still talking
  talking.run_for(20s);
  EXPECT_EQ(talking.count_sent(nudge()), 0u);
}

TEST_F(Turns, TheNudgeIsATextMessage) {
  after_turn("That is all.");
  (void)stream(5500ms);
  EXPECT_EQ(sent_without_audio(1), (std::vector<std::string>{greeting(), "end", nudge()}));
}

}  // namespace
}  // namespace voxantra::testing
