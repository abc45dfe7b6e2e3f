#include "provider/google/live/tutor_nudge.h"

#include <utility>

namespace voxantra {

IdleTimes idle_times(const TurnTiming& t, Clock::time_point now) {
  return {now - t.last_model_output_at, now - t.last_user_input_at, now - t.last_nudge_at};
}

bool snapshot_due(const TurnTiming& t, const LiveLoopLimits& limits, Clock::time_point now) {
  return now - t.last_snapshot_at >= limits.snapshot_period;
}

bool nudge_due(const TurnTiming& t, const IdleTimes& idle, const LiveLoopLimits& limits, bool nudges_on,
               bool in_speech, Clock::time_point now) {
  if (!nudges_on || t.model_active || in_speech) return false;
  if (t.question_wait_until && now < *t.question_wait_until) return false;
  const auto model_silence = t.asked ? limits.model_silence_after_question : limits.model_silence_before_nudge;
  return idle.out_idle >= model_silence && idle.usr_idle >= limits.user_silence_before_nudge &&
         idle.nudge_ago >= limits.nudge_spacing;
}

}  // namespace voxantra

namespace voxantra {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The last code point of non-empty, well-formed UTF-8 and its byte length.
std::pair<char32_t, std::size_t> last_code_point(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  const auto lead = static_cast<unsigned char>(s[start]);
  const std::size_t len = s.size() - start;
  char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = start + 1; i < s.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {c, len};
}

}  // namespace

bool ends_with_question(std::string_view turn_text) {
  while (!turn_text.empty()) {
    const auto [c, len] = last_code_point(turn_text);
    if (!is_white_space(c)) return c == U'?' || c == U'\uFF1F';
    turn_text.remove_suffix(len);
  }
  return false;
}

}  // namespace voxantra
