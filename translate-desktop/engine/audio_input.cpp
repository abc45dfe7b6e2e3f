/*
 * Opens the one sound source a session listens to, through openers passed in by the caller. The
 * input mode is looked at first, then the device name, and exactly one opener is called at most.
 * Its failure comes back as a message with a prefix for the page, while the state name keeps its
 * default "Error".
 */
#include "engine/audio_input.h"

#include "base/log.h"

namespace voxantra {
namespace {

constexpr auto kLog = logging::target::kApp;

}  // namespace

bool reads_agent_text_only(const EngineArgs& args) { return args.mode == "agent_read" && args.agent_text; }

Result<AudioSourcePtr, AudioSourceFailure> create_audio_source(const TranslateState& state, const InputOpeners& openers,
                                                               const std::string& input_mode,
                                                               const std::optional<std::string>& device_name,
                                                               std::optional<std::uint32_t> app_pid) {
  // A copy, because `state` is const and the chosen opener takes the cell by move; the branches
  // exclude each other, so it is moved only once.
  InputLevelCell level = state.input_level;
  VOX_LOG_TRACE(kLog, "[MIC-TRACE] create_audio_source: input_mode={}, device_name={}", input_mode,
                device_name.value_or("None"));
  if (input_mode == "Application") {
    // An absent pid and pid 0 are treated alike: the user is asked to pick an application and no
    // opener is called.
    const std::uint32_t pid = app_pid.value_or(0);
    if (pid == 0) return make_err(AudioSourceFailure{"Please pick an application to capture from"});
    VOX_LOG_TRACE(kLog, "[MIC-TRACE] Creating AppAudioSource for pid={}", pid);
    auto source = openers.app(pid, std::move(level));
    if (!source) return make_err(AudioSourceFailure{"App Audio Error: " + source.error().display()});
    return std::move(source).value();
  }
  // The comparison is exact, so "Default" would be opened as a device of that name.
  if (device_name && *device_name != "default") {
    VOX_LOG_TRACE(kLog, "[MIC-TRACE] Creating RealMicrophoneSource for device='{}'", *device_name);
    auto source = openers.mic(*device_name, std::move(level));
    if (!source) return make_err(AudioSourceFailure{"Microphone Error: " + source.error().display()});
    VOX_LOG_TRACE(kLog, "[MIC-TRACE] RealMicrophoneSource (device='{}') created OK", *device_name);
    return std::move(source).value();
  }
  auto source = openers.default_mic(std::move(level));
  if (!source) return make_err(AudioSourceFailure{"Microphone Error: " + source.error().display()});
  return std::move(source).value();
}

}  // namespace voxantra
