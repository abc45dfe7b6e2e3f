#pragma once
// Clean-up and tests for the fragments of the model's answer text: number dots, dot runs, filler fragments and
// sentence ends.
#include <array>
#include <string>
#include <string_view>

namespace voxantra {

// Lower-case words that carry no meaning on their own.
inline constexpr std::array<std::string_view, 15> filler_words{"um",  "uh",   "ah",  "oh",  "er",  "hmm", "hm", "mm",
                                                               "hum", "huom", "uom", "huh", "hah", "heh", "mhm"};

// Drops the dots of a real thousands grouping ("1.000" -> "1000", "1.000.000" -> "1000000"): a numeral whose first
// group has one to three digits and does not start with 0, followed by groups of exactly three digits, with no
// digit or further dotted digits around it. Ordinary decimals ("0.125", "2.50", "3.14159") stay as written.
std::string remove_thousands_dots(std::string_view text);

// Every run of three or more "." becomes one space; shorter runs stay.
std::string collapse_dot_runs(std::string_view text);

// collapse_dot_runs(remove_thousands_dots(fragment)); never trims.
std::string clean_fragment(std::string_view fragment);

// True when the fragment carries no real words: nothing but fillers, one short word, or mostly fillers.
bool is_filler_fragment(std::string_view text);

// True when the text (ignoring trailing white space) ends with "!", "?", U+3002, U+FF01, U+FF1F, or a "." that is
// the whole text or follows neither a digit nor another ".".
bool ends_sentence(std::string_view text);

// The lower-case plain letter for the accented vowels (and d with stroke) of the folding table; others unchanged.
char32_t fold_vowel(char32_t c);

}  // namespace voxantra
