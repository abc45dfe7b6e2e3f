/*
 * Checks the nudge, snapshot and question rules at their exact boundaries, using made-up time
 * points instead of a running clock. The tables give one row per rule, and the limits are the
 * defaults of LiveLoopLimits, so changing a default can break these rows.
 */
#include "provider/google/live/tutor_nudge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voxantra {
namespace {

using namespace std::chrono_literals;

TEST(EndsWithQuestion, Table) {
  struct Case {
    std::string text;
    bool asked;
  };
  // Rows cover trailing white space, both accepted marks, and texts that are empty or blank once
  // trimmed. "?!" fails because only the very end counts.
  const std::vector<Case> cases = {
      {"How are you?", true},
      {"How are you?  \n", true},
      {"How are you?\xe3\x80\x80", true},  // ideographic space after the mark
      {"\xe5\x90\x97\xef\xbc\x9f", true},  // full-width question mark
      {"Fine.", false},
      {"?!", false},
      {"", false},
      {" \t", false},
      {"\xc2\xbf", false},  // inverted question mark is not a question end
  };
  for (const auto& c : cases) EXPECT_EQ(ends_with_question(c.text), c.asked) << c.text;
}

// Rows fill these fields by position, so a new or moved field shifts the meaning of every row
// below.
struct NudgeCase {
  std::string name;
  std::chrono::milliseconds since_model;  // since the model's last output
  std::chrono::milliseconds since_user;
  std::chrono::milliseconds since_nudge;
  bool asked = false;
  // Left empty, no wait is set at all; 0ms sets one that ends exactly at the tested instant.
  std::optional<std::chrono::milliseconds> question_wait_left;  // > 0: still waiting
  bool model_active = false;
  bool in_speech = false;
  bool nudges_on = true;
  bool due = false;
};

TEST(NudgeDue, Table) {
  // Most blocked rows keep the other silences at 9 s, so that only the named condition can stop
  // the nudge.
  const std::vector<NudgeCase> cases = {
      {"all silences over", 5s, 5s, 6s, false, {}, false, false, true, true},
      {"model silent 4.999 s", 4999ms, 9s, 9s, false, {}, false, false, true, false},
      {"user typed 3 s ago", 9s, 3s, 9s, false, {}, false, false, true, false},
      {"last nudge 5.999 s ago", 9s, 9s, 5999ms, false, {}, false, false, true, false},
      {"after a question 5 s is not enough", 6999ms, 9s, 9s, true, {}, false, false, true, false},
      {"after a question 7 s is", 7s, 9s, 9s, true, {}, false, false, true, true},
      {"question wait still running", 9s, 9s, 9s, false, 1ms, false, false, true, false},
      {"question wait just reached", 9s, 9s, 9s, false, 0ms, false, false, true, true},
      {"model talking", 9s, 9s, 9s, false, {}, true, false, true, false},
      {"learner speaking", 9s, 9s, 9s, false, {}, false, true, true, false},
      {"nudges off", 9s, 9s, 9s, false, {}, false, false, false, false},
  };
  const LiveLoopLimits limits;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gaps are subtracted from this instant. In the row "after a question 7 s is", the last output
    // falls at 93 s and the last input and nudge at 91 s, so all three minimums are met.
    const Clock::time_point now = Clock::time_point{} + 100s;
    TurnTiming t(Clock::time_point{});
    t.last_model_output_at = now - c.since_model;
    t.last_user_input_at = now - c.since_user;
    t.last_nudge_at = now - c.since_nudge;
    t.asked = c.asked;
    t.model_active = c.model_active;
    if (c.question_wait_left) t.question_wait_until = now + *c.question_wait_left;
    EXPECT_EQ(nudge_due(t, idle_times(t, now), limits, c.nudges_on, c.in_speech, now), c.due);
  }
}

TEST(NudgeDue, NoNudgeEarlierThanSixSecondsAfterTheLoopStarts) {
  const LiveLoopLimits limits;
  const Clock::time_point start{};
  TurnTiming t(start);
  // The constructor sets every last_* time to the start. At 5.999 s both 5 s silences have passed,
  // and only the spacing since that pretended nudge still blocks.
  EXPECT_FALSE(nudge_due(t, idle_times(t, start + 5999ms), limits, true, false, start + 5999ms));
  EXPECT_TRUE(nudge_due(t, idle_times(t, start + 6s), limits, true, false, start + 6s));
}

TEST(SnapshotDue, OncePerWholeSecond) {
  const LiveLoopLimits limits;
  TurnTiming t(Clock::time_point{});
  // snapshot_due does not move last_snapshot_at, so both checks measure from the same start.
  EXPECT_FALSE(snapshot_due(t, limits, Clock::time_point{} + 999ms));
  EXPECT_TRUE(snapshot_due(t, limits, Clock::time_point{} + 1s));
}

}  // namespace
}  // namespace voxantra
