/*
 * Normalizes fragments of answer text and classifies them. Cleaning runs in two passes, first over
 * grouped numerals and then over dot runs, and copies everything else byte for byte. The filler
 * test folds accents, cuts the text into words and weighs fillers against the rest, while the
 * sentence test looks at no more than the last two characters. The functions keep no state, so a
 * decision rests on the given text alone.
 */
#include "text/transcript_cleanup.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "text/text_utils.h"

namespace voxantra {
namespace {

bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

// Returns pos itself when no digit stands there, so a caller can tell an empty run by comparing
// the two.
std::size_t digit_run_end(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_digit_byte(s[pos])) ++pos;
  return pos;
}

// Length of the thousands-grouped numeral starting at `start`, or 0 when the digits there are not one.
std::size_t grouped_numeral_length(std::string_view s, std::size_t start) {
  std::size_t lead_end = digit_run_end(s, start);
  std::size_t lead = lead_end - start;
  if (lead == 0 || lead > 3 || s[start] == '0') return 0;
  std::size_t pos = lead_end;
  std::size_t groups = 0;
  // A dot counts as a separator only with a digit behind it, so "1.000." has length 5 and keeps
  // its final dot. In "1.000.5" the second group has one digit, which rejects the whole numeral,
  // not just its tail.
  while (pos + 1 < s.size() && s[pos] == '.' && is_digit_byte(s[pos + 1])) {
    std::size_t group_end = digit_run_end(s, pos + 1);
    if (group_end - (pos + 1) != 3) return 0;
    pos = group_end;
    ++groups;
  }
  return groups == 0 ? 0 : pos - start;
}

}  // namespace

// Working on bytes is fine for UTF-8: the bytes of a multi-byte character are all above 0x7F and
// can't match a digit or a dot.
std::string remove_thousands_dots(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // A digit after a dot starts no numeral. In "v2.1.000" the "2" is tried and rejected because
    // its next group is "1", and then the "1" must not be taken as the start of "1.000".
    bool starts_numeral = is_digit_byte(c) && (i == 0 || (!is_digit_byte(text[i - 1]) && text[i - 1] != '.'));
    if (!starts_numeral) {
      out += c;
      ++i;
      continue;
    }
    std::size_t n = grouped_numeral_length(text, i);
    if (n == 0) {
      // Copy the whole digit run, so the scan goes on at the byte that ended it.
      std::size_t run_end = digit_run_end(text, i);
      out.append(text.substr(i, run_end - i));
      i = run_end;
      continue;
    }
    for (std::size_t k = i; k < i + n; ++k) {
      if (text[k] != '.') out += text[k];
    }
    i += n;
  }
  return out;
}

std::string collapse_dot_runs(std::string_view text) {
  if (text.find("...") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '.') {
      out += text[i++];
      continue;
    }
    std::size_t run_end = text.find_first_not_of('.', i);
    if (run_end == std::string_view::npos) run_end = text.size();
    // The length is that of the full run: "a.....b" gives a single space, while the two dots of
    // "b..c" are written back.
    if (run_end - i >= 3) {
      out += ' ';
    } else {
      out.append(run_end - i, '.');
    }
    i = run_end;
  }
  return out;
}

std::string clean_fragment(std::string_view fragment) { return collapse_dot_runs(remove_thousands_dots(fragment)); }

char32_t fold_vowel(char32_t c) {
  // Matches every second code point from lo on. In the two ranges below lower and upper case
  // alternate, so U+1EA1 and U+1EA3 match but the capital U+1EA2 between them does not.
  auto odd_in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi && (c - lo) % 2 == 0; };
  switch (c) {
    case U'\u01B0':
    case U'\u1EE5':
    case U'\u1EEB':
    case U'\u1EED':
    case U'\u1EEF':
    case U'\u1EF1': return U'u';
    case U'\u00F2':
    case U'\u00F3':
    case U'\u00F4':
    case U'\u00F5':
    case U'\u1ECD':
    case U'\u1ECF':
    case U'\u1ED1':
    case U'\u1ED3':
    case U'\u1ED5':
    case U'\u1ED7':
    case U'\u1ED9': return U'o';
    case U'\u00E0':
    case U'\u00E1':
    case U'\u00E2':
    case U'\u00E3':
    case U'\u0103': return U'a';
    case U'\u00E8':
    case U'\u00E9':
    case U'\u00EA': return U'e';
    case U'\u00ED':
    case U'\u00EC':
    case U'\u1EC9':
    case U'\u0129':
    case U'\u1ECB': return U'i';
    case U'\u00FD':
    case U'\u1EF3':
    case U'\u1EF7':
    case U'\u1EF9':
    case U'\u1EF5': return U'y';
    case U'\u0111': return U'd';
    default: break;
  }
  if (odd_in(U'\u1EA1', U'\u1EB7')) return U'a';
  if (odd_in(U'\u1EB9', U'\u1EC7')) return U'e';
  return c;
}

bool is_filler_fragment(std::string_view text) {
  std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return true;
  std::string lower = text::to_lower(trimmed);

  // Every non-letter ends a piece, so P counts the separators plus the last piece.
  std::vector<std::string> pieces(1);
  for (std::size_t pos = 0; pos < lower.size();) {
    // Folding comes before the comparison with filler_words, so U+1EEB followed by "m" is found as
    // "um".
    char32_t c = fold_vowel(text::next_char(lower, pos));
    if (text::is_letter(c)) {
      text::append_utf8(pieces.back(), c);
    } else {
      pieces.emplace_back();
    }
  }
  const std::size_t p = pieces.size();
  std::size_t n = 0;
  std::vector<const std::string*> content;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    ++n;
    if (std::find(filler_words.begin(), filler_words.end(), piece) == filler_words.end()) content.push_back(&piece);
  }
  const std::size_t c = content.size();
  // Also reached when there are no words at all: "42!" consists of separators only.
  if (c == 0) return true;
  // Sizes are bytes of UTF-8, not characters. "Yes." makes two pieces, "yes" and an empty one, and
  // passes; ",,,, yes" has five separators, hence six pieces, and does not.
  if (c == 1 && p <= 4 && content[0]->size() <= 3) return true;
  bool all_short = std::all_of(content.begin(), content.end(), [](const std::string* w) { return w->size() <= 3; });
  // With five words and one content word the share is 4/5 = 0.8 and passes; with three words and
  // one content word it is 2/3 and fails.
  if (n > 2 && static_cast<double>(n - c) / static_cast<double>(n) >= 0.7 && all_short) return true;
  return false;
}

bool ends_sentence(std::string_view text) {
  std::string_view t = text::trim_end(text);
  if (t.empty()) return false;
  std::size_t last_start = t.size();
  char32_t last = text::prev_char(t, last_start);
  switch (last) {
    case U'!':
    case U'?':
    case U'\u3002':
    case U'\uFF01':
    case U'\uFF1F': return true;
    case U'.': {
      // prev_char has moved last_start back to the start of the dot, so 0 means the dot is the
      // whole text and there is no character before it to read.
      if (last_start == 0) return true;
      char32_t before = text::prev_char(t, last_start);
      // A digit before the dot may be a number still being continued, as in "3." before "50", and
      // a second dot belongs to a dot run; neither counts as an end.
      return !text::is_ascii_digit(before) && before != U'.';
    }
    default: return false;
  }
}

}  // namespace voxantra
