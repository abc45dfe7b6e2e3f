#include "session/live_session_config.h"

namespace voxantra {

LiveSessionConfig build_session_config(std::string_view target_language, std::string_view source_language,
                                       std::string_view system_prompt, std::string_view voice,
                                       const std::optional<std::string>& agent_text, std::string_view mode,
                                       const std::shared_ptr<std::atomic<bool>>& speech_interrupted,
                                       const std::shared_ptr<std::atomic<bool>>& playback_idle,
                                       std::optional<std::string> resumption_handle) {
  LiveSessionConfig config;
  config.target_language = target_language;
  config.source_language = source_language;
  config.system_prompt = system_prompt;
  config.voice = voice;
  config.response_modalities = {"audio", "text"};
  config.seed_text = agent_text;
  config.resumption_handle = std::move(resumption_handle);
  config.speech_interrupted = speech_interrupted;
  config.playback_idle = playback_idle;
  config.input_sample_rate = 16000;
  config.spare_flag = false;
  config.agent_flag = mode == "agent" || mode == "agent_read";
  config.tutor_behaviour = true;
  return config;
}

}  // namespace voxantra
