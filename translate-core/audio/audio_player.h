#pragma once
// AudioPlayer: the process-wide speech output. One exists per process when an output device opened at start-up.
#include <memory>
#include <string>

#include "base/result.h"

namespace voxantra {

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;

  virtual void set_volume(float volume) = 0;
  virtual void set_speed(float speed) = 0;
  virtual void interrupt() = 0;
  virtual void stop() = 0;
  virtual std::uint64_t buffered_ms() const = 0;
};

using AudioPlayerPtr = std::shared_ptr<AudioPlayer>;

// Opens the default output device. Fails with a text when there is no audio server or no output device.
Result<AudioPlayerPtr, std::string> create_audio_player();

}  // namespace voxantra
