#pragma once
// tts_play and save_tts_as.
#include <boost/asio/awaitable.hpp>

#include <memory>

#include "commands/command_call.h"
#include "speech/speech_service.h"

namespace voxantra {

// Synthesizes the text, hands the audio to the player and keeps it as the last utterance. "ok", or "TTS failed: {}".
boost::asio::awaitable<Reply> tts_play(CommandCall& call, std::shared_ptr<const SpeechOptions> options);

// Writes the last utterance as a WAV file to `dest`, a path the user picked in a save dialog: beside it first, then
// renamed over it, so a failure leaves both the old file and the audio. `dest` unchanged, or "Failed to write: {}".
Reply save_tts_as(CommandCall& call);

}  // namespace voxantra
