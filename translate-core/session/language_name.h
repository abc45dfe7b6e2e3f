#pragma once
#include <string>
#include <string_view>

namespace voxantra {

// The English name of a language code for the tutor prompt: the app's own table first (exact, case-sensitive),
// then ICU's English display name of the language (the page offers many more codes than the table), "Unknown"
// when neither knows the code.
std::string language_name(std::string_view code);

}  // namespace voxantra
