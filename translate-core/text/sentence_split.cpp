/*
 * Cuts one sentence per call from the front of a view. A scan finds the first sentence end, the
 * part before it is trimmed and copied out, and the caller's view moves on. Text without an end is
 * given out whole as the last sentence.
 */
#include "text/sentence_split.h"

#include "text/text_utils.h"

namespace voxantra {

std::string_view trim_leading_whitespace(std::string_view text) { return text::trim_start(text); }

namespace {

// Byte offset just past the first sentence end of `s`, or none.
std::optional<std::size_t> first_sentence_end(std::string_view s) {
  char32_t before = 0;
  bool has_before = false;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t after = pos;
    char32_t c = text::next_char(s, after);
    switch (c) {
      case U'!':
      case U'?':
      case U'\u3002':
      case U'\uFF01':
      case U'\uFF1F': return after;
      case U'.': {
        // "3.14" stays in one piece because a digit precedes the dot, and so does "Wait...", where
        // each dot touches another. A dot at the very start has nothing before it and counts as an
        // end.
        bool before_ok = !has_before || (!text::is_ascii_digit(before) && before != U'.');
        bool after_ok = after >= s.size() || s[after] != '.';
        if (before_ok && after_ok) return after;
        break;
      }
      default: break;
    }
    before = c;
    has_before = true;
    pos = after;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> split_sentences(std::string_view& remaining) {
  while (!remaining.empty()) {
    auto end = first_sentence_end(remaining);
    if (!end) {
      std::string_view candidate = text::trim(remaining);
      // Emptied before returning, so the next call reports none.
      remaining = {};
      if (candidate.empty()) return std::nullopt;
      return std::string(candidate);
    }
    std::string_view candidate = text::trim(remaining.substr(0, *end));
    remaining = text::trim_start(remaining.substr(*end));
    if (!candidate.empty()) return std::string(candidate);
  }
  return std::nullopt;
}

}  // namespace voxantra
