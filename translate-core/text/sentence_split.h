#pragma once
// Cutting a text into sentences for display.
#include <optional>
#include <string>
#include <string_view>

namespace voxantra {

// The text without its leading Unicode white space.
std::string_view trim_leading_whitespace(std::string_view text);

// The next sentence of `remaining` (trimmed, never empty), moving `remaining` past it and the white space after
// it; none once the text is used up. A sentence ends after "!", "?", U+3002, U+FF01, U+FF1F, or a "." that follows
// neither a digit nor "." and is not followed by ".". Pass the text through trim_leading_whitespace first.
std::optional<std::string> split_sentences(std::string_view& remaining);

}  // namespace voxantra
