// Bodies of the audio-device and application-list commands, and re-applying the saved equalizer settings.
#include "audio/audio_player.h"
#include "audio/eq/persisted_eq.h"
#include "audio/mic/real_microphone_source.h"
#include "capture/app_lists.h"
#include "commands/answers.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "shell/state.h"

namespace voxantra::bodies {

Reply get_mic_devices(CommandCall&) {
  json::Array list;
  for (const MicDevice& d : list_input_devices()) list.push_back(d.to_json());
  return answer::value(std::move(list));
}

Reply get_app_audio_sessions(CommandCall&) { return answer::value(to_json(list_app_audio_sessions())); }

Reply get_running_apps(CommandCall&) { return answer::value(to_json(list_running_apps())); }

Reply eq_apply_persisted(CommandCall& call) {
  auto applied = apply_persisted_eq(call.state().audio_player);
  if (!applied) return answer::error(std::move(applied).error());
  return answer::nothing();
}

}  // namespace voxantra::bodies
