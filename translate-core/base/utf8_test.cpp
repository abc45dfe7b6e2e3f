/*
 * Checks UTF-8 validation and repair, and the cutting of log text, against small tables of byte
 * strings. A failing row prints its input.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include "base/log.h"

namespace voxantra {
namespace {

// The bad rows break different rules: C0 AF is overlong, ED A0 80 is a surrogate, F4 90 80 80 lies
// above U+10FFFF, and C3 alone is cut short. The NUL row passes its length because a plain literal
// would end at the NUL.
TEST(Utf8, ValidationTable) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"plain", true},     {"\xC3\xA9", true},      {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xC3", false},     {"\x80", false},         {"\xFF", false},         {std::string_view("a\0b", 3), true},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::is_valid(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Utf8, LossyRepairReplacesEachIllFormedPart) {
  struct Case {
    std::string_view text;
    std::string_view repaired;
  } cases[] = {
      {"plain \xC3\xA9\xF0\x9F\x98\x80", "plain \xC3\xA9\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // a truncated sequence is one part
      {"\xE2\x82"
       "a",
       "\xEF\xBF\xBD"
       "a"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: no valid prefix
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::to_valid_lossy(c.text), c.repaired) << testing::PrintToString(c.text);
}

TEST(Utf8, LogCutsNeverSplitACharacter) {
  std::string s = "ab\xC3\xA9\xF0\x9F\x98\x80";  // a b é 😀
  EXPECT_EQ(logging::cut_utf8(s, 100), s);
  // Three bytes would keep half of é, so the cut falls back to two; seven would lose the emoji's
  // last byte, so it falls back to four.
  EXPECT_EQ(logging::cut_utf8(s, 3), "ab");
  EXPECT_EQ(logging::cut_utf8(s, 4), "ab\xC3\xA9");
  EXPECT_EQ(logging::cut_utf8(s, 7), "ab\xC3\xA9");
  for (std::size_t n = 0; n <= s.size(); ++n) EXPECT_TRUE(utf8::is_valid(logging::cut_utf8(s, n)));
}

}  // namespace
}  // namespace voxantra
