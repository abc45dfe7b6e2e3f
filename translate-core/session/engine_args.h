#pragma once
// The arguments of a session's start, defaults filled in: read once from the start command and carried whole to the
// engine thread, the session run and the live session's configuration.
#include <cstdint>
#include <optional>
#include <string>

namespace voxantra {

struct EngineArgs {
  std::string target_lang;
  std::string source_lang;
  std::string mode = "translate";
  std::string voice = "Puck";
  std::string server_url;
  std::string api_key;
  std::string platform;
  std::optional<std::string> device_name;
  std::string input_mode = "Microphone";
  std::optional<std::uint32_t> app_pid;
  std::optional<std::string> agent_text;
  // Accepted from the page and carried along; nothing in a session reads them.
  std::optional<std::string> agent_mode;
  std::optional<std::string> lesson_topic;
  std::optional<std::string> review_words;
  std::optional<std::string> drill_words;
};

}  // namespace voxantra
