/*
 * Walks UTF-8 text one character at a time, with ICU doing the decoding and the property lookups.
 * The trim functions step through next_char and prev_char and return views into the caller's text,
 * so that text must outlive the result. Lower-casing builds a new string through a shared case
 * map.
 */
#include "text/text_utils.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace voxantra::text {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }
bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

// `pos` must be below the size. ICU counts in int32_t, which limits the text to what that type can
// hold.
char32_t next_char(std::string_view s, std::size_t& pos) {
  UChar32 c = 0;
  auto i = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  pos = static_cast<std::size_t>(i);
  // ICU reports malformed input as a negative value, which must not reach the unsigned char32_t.
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// `end` must be above zero, as trim_end ensures before each call.
char32_t prev_char(std::string_view s, std::size_t& end) {
  UChar32 c = 0;
  auto i = static_cast<int32_t>(end);
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
  end = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    // Decoding moves `next` only, so `pos` still stands at the first character to keep when the
    // loop breaks.
    if (!is_white_space(next_char(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end;
    if (!is_white_space(prev_char(s, start))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

namespace {
// The root-locale case map, opened once; reading through a const map is thread-safe.
const UCaseMap* root_case_map() {
  // A failed open is remembered too: the map stays null and to_lower then returns its input
  // unchanged.
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    return U_FAILURE(status) ? nullptr : m;
  }();
  return map;
}
}  // namespace

std::string to_lower(std::string_view s) {
  const UCaseMap* map = root_case_map();
  if (!map) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  // Lower-casing can lengthen text: U+0130 grows from 2 bytes to 3. The spare 8 bytes cover small
  // growth without a second pass.
  std::string out(s.size() + 8, '\0');
  // Ten U+0130 take 20 bytes and need 30, but the buffer has 28; the first pass overflows and
  // reports 30, and the second fits.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                     static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(s);
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
  // Surrogates and values above U+10FFFF have no UTF-8 form, so nothing is appended.
  if (error) return;
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace voxantra::text
