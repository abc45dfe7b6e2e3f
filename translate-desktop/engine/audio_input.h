#pragma once
// The session's spoken input, chosen from the start arguments: a silent input when the model only reads a given
// text, else one application's sound or a microphone.
#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio_source.h"
#include "base/result.h"
#include "engine/engine_inputs.h"

namespace voxantra {

struct AudioSourceFailure {
  std::string message;               // for the page
  std::string state_name = "Error";  // the engine state announced with it
};

// "Application" (exactly) captures `app_pid` and its descendants; every other input mode uses the named microphone,
// or the default one when the name is absent or exactly "default".
Result<AudioSourcePtr, AudioSourceFailure> create_audio_source(const TranslateState& state, const InputOpeners& openers,
                                                               const std::string& input_mode,
                                                               const std::optional<std::string>& device_name,
                                                               std::optional<std::uint32_t> app_pid);

// Whether the session only reads its agent text aloud (no device is opened).
bool reads_agent_text_only(const EngineArgs& args);

}  // namespace voxantra
