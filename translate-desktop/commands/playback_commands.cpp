// Bodies of the playback commands built so far.
#include "commands/answers.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "shell/state.h"

namespace voxantra::bodies {

Reply interrupt_speech(CommandCall& call) {
  {
    auto player = call.state().audio_player.lock();
    if (*player && **player) (**player)->interrupt();
  }
  // Raised also without a player: the live session resets its voice gate on it.
  call.state().speech_interrupted->store(true);
  return answer::nothing();
}

}  // namespace voxantra::bodies
