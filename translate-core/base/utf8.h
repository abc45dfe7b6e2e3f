#pragma once
#include <string_view>

namespace voxantra::utf8 {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid(std::string_view text);

}  // namespace voxantra::utf8
