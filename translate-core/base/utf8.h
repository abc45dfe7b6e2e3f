#pragma once
#include <string>
#include <string_view>

namespace voxantra::utf8 {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid(std::string_view text);

// The text with each ill-formed part replaced by U+FFFD: one replacement per maximal ill-formed subpart, as lossy
// decoders do ("\xE2\x82" gives one, a lone "\xFF" one, an encoded surrogate three).
std::string to_valid_lossy(std::string_view text);

}  // namespace voxantra::utf8
