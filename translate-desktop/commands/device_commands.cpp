// Bodies of the audio-device and application-list commands, and re-applying the saved equalizer settings.
#include "audio/audio_player.h"
#include "audio/eq/persisted_eq.h"
#include "capture/app_lists.h"
#include "commands/answers.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "shell/state.h"

namespace voxantra::bodies {

Reply get_running_apps(CommandCall&) { return answer::value(to_json(list_running_apps())); }

Reply eq_apply_persisted(CommandCall& call) {
  auto applied = apply_persisted_eq(call.state().audio_player);
  if (!applied) return answer::error(std::move(applied).error());
  return answer::nothing();
}

}  // namespace voxantra::bodies
