/*
 * Pins down the text rules with tables of input and expected result: number dots, dot runs,
 * fillers, vowel folding and sentence ends, then the white space, lower-case and
 * sentence-splitting helpers. A failed row prints its input, so the row can be found without a
 * name. Many rows sit just on either side of a limit, so changing a threshold in the code should
 * show up here.
 */
#include "text/transcript_cleanup.h"

#include <gtest/gtest.h>

#include "text/sentence_split.h"
#include "text/text_utils.h"

namespace voxantra {
namespace {

TEST(RemoveThousandsDots, GroupingsLoseTheirDotsDecimalsStay) {
  // The rejected rows differ in their reason: "1234.567" has four leading digits, "2.50" a group
  // of two, and "3.14159" a group of five. In "1.000,50 €" the comma simply ends the numeral, so
  // its grouping dot still goes.
  const std::pair<const char*, const char*> cases[] = {
      {"1.000", "1000"},
      {"1.000.000", "1000000"},
      {"costs 12.500 dong, not 3.50", "costs 12500 dong, not 3.50"},
      {"0.125", "0.125"},  // a leading 0 is never a thousands group
      {"2.50", "2.50"},
      {"3.14159", "3.14159"},
      {"1234.567", "1234.567"},
      {"1.000.5", "1.000.5"},
      {"v2.1.000", "v2.1.000"},
      {"1.000,50 €", "1000,50 €"},
      {"in 2024.", "in 2024."},
      {"1.", "1."},
      {"é1.000é", "é1000é"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(remove_thousands_dots(in), out) << in;
}

TEST(CollapseDotRuns, LongRunsBecomeOneSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"Well... yes", "Well  yes"},
      {"a.b..c", "a.b..c"},
      {"...", " "},
      {"..", ".."},
      {"Ok...", "Ok "},
      {"a.....b", "a b"},
      {"wait\u2026", "wait\u2026"},
      {"x...y...z", "x y z"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(collapse_dot_runs(in), out) << in;
  // The three spaces are the two around the middle dot run plus the one that replaces it; cleaning
  // merges no spaces and leaves the last one in place.
  EXPECT_EQ(clean_fragment("1.000.000 ... Ok..."), "1000000   Ok ");
}

TEST(IsFillerFragment, Table) {
  // The rows cover the ways to be a filler: blank text, no content word, one content word of up to
  // three bytes in at most four pieces, and a filler share of at least 0.7. "Okay." fails on its
  // four bytes, and "um yes no" on a share of 1/3.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"   ", true},
      {"Um.", true},
      {"\u1EEBm.", true},  // folds to "um"
      {"Yes.", true},      // one short content word
      {"Ok!", true},
      {"42!", true},  // no content word at all
      {"Okay.", false},
      {"Hi there.", false},
      {"um uh er hmm yes", true},  // N 5, C 1
      {"um, uh", true},
      {"um yes no", false},                 // C 2 of N 3
      {"\u01A1", true},                     // U+01A1 does not fold, one short content word
      {"\u00FA\u00FA\u00FA\u00FA", false},  // U+00FA does not fold; 8 bytes
      {"HMM... Mhm", true},
      {"a b c d e", false},  // five short content words
      {"a, b", false},       // two short content words, no fillers
      {",,,, yes", false},   // one short word, but six pieces
  };
  for (auto [in, filler] : cases) EXPECT_EQ(is_filler_fragment(in), filler) << in;
}

TEST(FoldVowel, ListedCharactersOnly) {
  EXPECT_EQ(fold_vowel(U'\u1EA1'), U'a');
  // U+1EB7 and U+1EC7 are the upper ends of the two alternating ranges; U+1EA2 and U+1EC8 are
  // capitals and come back unchanged.
  EXPECT_EQ(fold_vowel(U'\u1EB7'), U'a');
  EXPECT_EQ(fold_vowel(U'\u1EA2'), U'\u1EA2');
  EXPECT_EQ(fold_vowel(U'\u1EC7'), U'e');
  EXPECT_EQ(fold_vowel(U'\u1EC8'), U'\u1EC8');
  EXPECT_EQ(fold_vowel(U'\u00FA'), U'\u00FA');
  EXPECT_EQ(fold_vowel(U'\u1EE9'), U'\u1EE9');
  EXPECT_EQ(fold_vowel(U'\u0111'), U'd');
  EXPECT_EQ(fold_vowel(U'x'), U'x');
}

TEST(EndsSentence, Table) {
  // "in 2024." and "Wait..." end in a dot yet are no sentence ends, because a digit or another dot
  // stands before it.
  const std::pair<const char*, bool> cases[] = {
      {"Done.", true},   {".", true},        {"in 2024.", false}, {"Wait...", false}, {"Really?", true},
      {"Go!  \n", true}, {"好\u3002", true}, {"\uFF01", true},    {"\uFF1F", true},   {"", false},
      {"   ", false},    {"no end", false},  {"a..", false},      {"x.", true},
  };
  for (auto [in, ends] : cases) EXPECT_EQ(ends_sentence(in), ends) << in;
}

TEST(TextUtils, UnicodeWhiteSpaceAndLowerCase) {
  EXPECT_EQ(text::trim("\u3000\u00A0 x y\u2029\t"), "x y");
  EXPECT_EQ(text::trim_start("\u2003x "), "x ");
  EXPECT_EQ(text::trim_end(" x\u0085"), " x");
  EXPECT_EQ(text::trim("\u200B"), "\u200B");  // zero width space is not White_Space
  EXPECT_EQ(text::to_lower("ÀÉ İSTANBUL Σ"), "àé i̇stanbul σ");
}

TEST(SplitSentences, Table) {
  struct Case {
    const char* text;
    std::vector<std::string> sentences;
  };
  // One mark closes a sentence, so "Really?!" leaves "!" as a sentence of its own. The dots in
  // "3.50" and "Wait... what?" don't split, and a tail without an end mark is still returned,
  // trimmed.
  const Case cases[] = {
      {"Hello. How are you? Fine!", {"Hello.", "How are you?", "Fine!"}},
      {"It costs 3.50 dollars.", {"It costs 3.50 dollars."}},
      {"Wait... what?", {"Wait... what?"}},
      {"Really?!", {"Really?", "!"}},
      {"!!", {"!", "!"}},
      {"No end here  ", {"No end here"}},
      {"   ", {}},
      {"", {}},
      {"你好\u3002再见\uFF01  好\uFF1F", {"你好\u3002", "再见\uFF01", "好\uFF1F"}},
      {".Start", {".", "Start"}},
  };
  for (const auto& c : cases) {
    // split_sentences takes its sentence off the front of rest, which is what ends the loop below.
    std::string_view rest = trim_leading_whitespace(c.text);
    std::vector<std::string> got;
    while (auto s = split_sentences(rest)) got.push_back(*s);
    EXPECT_EQ(got, c.sentences) << c.text;
    // Once the text is used up, a further call must still give no sentence.
    EXPECT_FALSE(split_sentences(rest).has_value());
  }
  EXPECT_EQ(trim_leading_whitespace("\u3000 \tHi "), "Hi ");
}

}  // namespace
}  // namespace voxantra
