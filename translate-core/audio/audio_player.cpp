#include "audio/audio_player.h"

namespace voxantra {

Result<AudioPlayerPtr, std::string> create_audio_player() {
  return make_err(std::string("audio output is not available in this build"));
}

}  // namespace voxantra
