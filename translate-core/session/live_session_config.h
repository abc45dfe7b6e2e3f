#pragma once
// What the session engine hands the live model client for one live-session attempt. The live-model key and the
// session's stop flag travel beside it, never in it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/engine_args.h"

namespace voxantra {

struct LiveSessionConfig {
  std::string target_language;                   // not read by the live model client
  std::string source_language;                   // not read by the live model client
  std::string system_prompt;                     // the setup's system instruction when not empty
  std::string voice;                             // the setup's prebuilt voice; empty means the client's default
  std::vector<std::string> response_modalities;  // not read: the setup always asks for audio
  std::optional<std::string> seed_text;          // sent instead of the client's greeting when present
  std::optional<std::string> resumption_handle;  // offered in the first setup
  std::shared_ptr<std::atomic<bool>> speech_interrupted;  // shared with the state: read and lowered by the client
  std::shared_ptr<std::atomic<bool>> playback_idle;       // shared with the state: only read
  std::uint32_t input_sample_rate = 16000;                // not read
  bool spare_flag = false;                                // not read
  bool agent_flag = false;                                // not read by the live model client
  bool tutor_behaviour = true;                            // the client's nudges run only while true
};

// One attempt's record from the start arguments: copies of their languages, voice and agent text (the seed), the
// fixed response modalities ("audio", "text"), the agent flag for the modes "agent" and "agent_read" (exact
// spelling), a copy of the prompt, new references to the two shared flags and the handle moved in.
LiveSessionConfig build_session_config(const EngineArgs& args, std::string_view system_prompt,
                                       const std::shared_ptr<std::atomic<bool>>& speech_interrupted,
                                       const std::shared_ptr<std::atomic<bool>>& playback_idle,
                                       std::optional<std::string> resumption_handle);

}  // namespace voxantra
