#pragma once
// What the start command hands the engine thread: the shared state, the way to the page, the session id and the
// start arguments with their defaults filled in.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine_services.h"
#include "shell/events.h"
#include "shell/state.h"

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

struct EngineInputs {
  TranslateState state;  // shares every part with the application's state
  std::shared_ptr<EventEmitter> events;
  std::uint64_t session_id = 0;
  EngineArgs args;
  std::shared_ptr<const EngineServices> services = default_engine_services();
};

}  // namespace voxantra
