#pragma once
// Character-level helpers over UTF-8 text with Unicode properties from ICU: White_Space, Alphabetic and the
// default lower-case mapping. Byte positions are only ever taken at character boundaries.
#include <cstddef>
#include <string>
#include <string_view>

namespace voxantra::text {

bool is_white_space(char32_t c);
bool is_letter(char32_t c);  // the Alphabetic property
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The character that starts at `pos`; moves `pos` past it. Malformed bytes read as U+FFFD, one byte at a time.
char32_t next_char(std::string_view s, std::size_t& pos);
// The character that ends at `end`; moves `end` to its start.
char32_t prev_char(std::string_view s, std::size_t& end);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
inline bool is_blank(std::string_view s) { return trim(s).empty(); }

// Unicode default (root locale) lower-casing.
std::string to_lower(std::string_view s);

void append_utf8(std::string& out, char32_t c);

}  // namespace voxantra::text
