/*
 * Copies the start arguments and the prompt into a record for one live-session attempt, so the
 * record does not depend on the caller's strings afterwards.
 */
#include "session/live_session_config.h"

namespace voxantra {

LiveSessionConfig build_session_config(const EngineArgs& args, std::string_view system_prompt,
                                       const std::shared_ptr<std::atomic<bool>>& speech_interrupted,
                                       const std::shared_ptr<std::atomic<bool>>& playback_idle,
                                       std::optional<std::string> resumption_handle) {
  LiveSessionConfig config;
  config.target_language = args.target_lang;
  config.source_language = args.source_lang;
  config.system_prompt = system_prompt;
  config.voice = args.voice;
  config.response_modalities = {"audio", "text"};
  config.seed_text = args.agent_text;
  config.resumption_handle = std::move(resumption_handle);
  // Copying the pointer shares the flag itself: a change made on either side is seen by the other,
  // and the flag lives as long as its last holder.
  config.speech_interrupted = speech_interrupted;
  config.playback_idle = playback_idle;
  config.input_sample_rate = 16000;
  config.spare_flag = false;
  config.agent_flag = args.mode == "agent" || args.mode == "agent_read";
  config.tutor_behaviour = true;
  return config;
}

}  // namespace voxantra
