/*
 * Decides from plain time points whether a nudge or a snapshot is due, and whether a turn ended by
 * asking something. Nothing here changes the timing; the caller must move the last_* times forward
 * itself.
 */
#include "provider/google/live/tutor_nudge.h"

#include "text/text_utils.h"

namespace voxantra {

IdleTimes idle_times(const TurnTiming& t, Clock::time_point now) {
  return {now - t.last_model_output_at, now - t.last_user_input_at, now - t.last_nudge_at};
}

bool snapshot_due(const TurnTiming& t, const LiveLoopLimits& limits, Clock::time_point now) {
  return now - t.last_snapshot_at >= limits.snapshot_period;
}

bool nudge_due(const TurnTiming& t, const IdleTimes& idle, const LiveLoopLimits& limits, bool nudges_on, bool in_speech,
               Clock::time_point now) {
  if (!nudges_on || t.model_active || in_speech) return false;
  // The wait blocks only before its end: at exactly that instant the silence checks below decide.
  if (t.question_wait_until && now < *t.question_wait_until) return false;
  const auto model_silence = t.asked ? limits.model_silence_after_question : limits.model_silence_before_nudge;
  // Every gap has its own minimum, and reaching it exactly is enough.
  return idle.out_idle >= model_silence && idle.usr_idle >= limits.user_silence_before_nudge &&
         idle.nudge_ago >= limits.nudge_spacing;
}

bool ends_with_question(std::string_view turn_text) {
  const auto trimmed = text::trim_end(turn_text);
  return trimmed.ends_with("?") || trimmed.ends_with("\xef\xbc\x9f");  // U+FF1F
}

}  // namespace voxantra
