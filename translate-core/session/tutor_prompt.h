#pragma once
// The tutor's system prompt: the persona line, the session-start block naming the target language, and nine fixed
// teaching blocks. The same prompt serves every mode.
#include <array>
#include <string>
#include <string_view>

namespace voxantra {

std::string build_tutor_prompt(std::string_view target_language);

// The nine fixed blocks in prompt order, each with its two leading line feeds.
const std::array<std::string_view, 9>& tutor_prompt_fixed_blocks();

}  // namespace voxantra
