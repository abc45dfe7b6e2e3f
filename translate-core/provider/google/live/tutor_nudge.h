#pragma once
// The tutor's greeting and nudges: the greeting opens a fresh conversation, and when both sides have stayed silent
// long enough the model is prompted to re-engage the learner. Timing only; the loop does the writing.
#include <chrono>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "provider/google/live/live_limits.h"

namespace voxantra {

inline constexpr std::string_view kGreetingText =
    "[system] The student has just joined your class. Introduce yourself as Antra, greet the student warmly, and ask "
    "them how they are today or what they would like to learn.";

inline constexpr std::string_view kNudgeText =
    "[system nudge] The student may still be thinking through your last question or needs a gentle, encouraging "
    "follow-up. If you just asked a question, pause calmly and wait for their answer \xe2\x80\x94 only continue if it "
    "is genuinely quiet for a while. If you already moved on, re-engage the student with a short, clear check-in or "
    "a natural follow-up question (NOT a preference question). Speak slowly and distinctly, one phrase at a time, so "
    "the student can follow easily. Keep the conversation warm and interactive \xe2\x80\x94 ask helpful questions and "
    "wait for responses rather than lecturing straight through.";

// The conversation's turn-taking times, all from the loop's clock.
struct TurnTiming {
  explicit TurnTiming(Clock::time_point start)
      : started_at(start),
        last_model_output_at(start),
        last_user_input_at(start),
        last_nudge_at(start),
        last_snapshot_at(start) {}

  bool model_active = false;
  bool asked = false;  // the model's last finished turn ended with a question
  std::optional<Clock::time_point> question_wait_until;
  Clock::time_point started_at;
  Clock::time_point last_model_output_at;
  Clock::time_point last_user_input_at;
  Clock::time_point last_nudge_at;
  Clock::time_point last_snapshot_at;
};

struct IdleTimes {
  Clock::duration out_idle;
  Clock::duration usr_idle;
  Clock::duration nudge_ago;
};

IdleTimes idle_times(const TurnTiming& t, Clock::time_point now);

bool snapshot_due(const TurnTiming& t, const LiveLoopLimits& limits, Clock::time_point now);

// All conditions, in order: nudges on, the model quiet, the learner not speaking, no question being waited on, the
// model silent 5 s (7 s after a question), the learner silent 5 s, the last nudge 6 s ago.
bool nudge_due(const TurnTiming& t, const IdleTimes& idle, const LiveLoopLimits& limits, bool nudges_on, bool in_speech,
               Clock::time_point now);

// Whether a turn's raw text, trailing white space removed, ends with "?" or the full-width question mark.
bool ends_with_question(std::string_view turn_text);

// Whole milliseconds, for diagnostics.
inline long long whole_ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace voxantra
