/*
 * Routes speech commands by name to their handlers: call answers the synchronous ones, run the
 * coroutine ones. Names that either does not know go to UnavailableService. Both paths are
 * independent, so a command must be listed in the one it is invoked through.
 */
#include "speech/speech_service.h"

#include "audio/mic/real_microphone_source.h"
#include "speech/stt_commands.h"
#include "speech/tts_commands.h"

namespace voxantra {
namespace {

Result<AudioSourcePtr, CoreError> open_sound_server_mic(const std::optional<std::string>& device,
                                                        InputLevelCell level) {
  auto opened = device ? open_mic(*device, std::move(level)) : open_default_mic(std::move(level));
  if (!opened) return make_err(std::move(opened).error());
  return AudioSourcePtr(std::move(opened).value());
}

}  // namespace

SpeechService::SpeechService(SpeechOptions options) {
  // An opener supplied by the caller is kept; tests use this to replace the real microphones.
  if (!options.open_mic) options.open_mic = open_sound_server_mic;
  // Const after construction, so handlers can share the options without locking.
  options_ = std::make_shared<const SpeechOptions>(std::move(options));
}

Reply SpeechService::call(CommandCall& call) {
  const std::string_view name = call.name();
  if (name == "save_tts_as") return save_tts_as(call);
  if (name == "stop_stt") return stop_stt(call);
  return UnavailableService().call(call);
}

boost::asio::awaitable<Reply> SpeechService::run(CommandCall& call) {
  const std::string_view name = call.name();
  if (name == "tts_play") co_return co_await tts_play(call, options_);
  if (name == "start_stt") co_return co_await start_stt(call, options_);
  co_return co_await UnavailableService().run(call);
}

}  // namespace voxantra
