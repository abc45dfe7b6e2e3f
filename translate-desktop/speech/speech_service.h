#pragma once
// The speech-service commands of the second speech provider: tts_play and save_tts_as (read a text aloud, save the
// last utterance as WAV), start_stt and stop_stt (live transcription of the microphone into "stt-transcript"
// events, each session ending with "stt-stopped").
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_source.h"
#include "audio/input_level.h"
#include "base/result.h"
#include "commands/command_service.h"
#include "error/core_error.h"
#include "provider/soniox/speech_settings.h"
#include "provider/soniox/stt_client.h"
#include "provider/soniox/tts_client.h"

namespace voxantra {

// Opens a microphone: none for the default input device.
using MicOpener =
    std::function<Result<AudioSourcePtr, CoreError>(const std::optional<std::string>& device, InputLevelCell level)>;

struct SpeechOptions {
  // Read at each command (the settings may come from .env). Default: the environment.
  std::function<SpeechSettings()> settings = [] { return SpeechSettings::from_environment(); };
  MicOpener open_mic;  // empty: the sound server's microphones
  TtsLimits tts;
  SttLimits stt;
};

class SpeechService final : public CommandService {
 public:
  explicit SpeechService(SpeechOptions options = SpeechOptions());

  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

 private:
  std::shared_ptr<const SpeechOptions> options_;
};

}  // namespace voxantra
