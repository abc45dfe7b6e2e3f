#pragma once
// Text-to-speech of the second speech provider: one HTTPS POST to "/tts" per utterance, answered with the whole
// utterance as raw 24 kHz mono 16-bit PCM.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "provider/soniox/speech_settings.h"

namespace voxantra {

struct TtsRequest {
  std::string language;
  std::string voice;
  std::string text;

  // Compact JSON with the keys in the provider's order: model, language, voice, audio_format, sample_rate, text.
  std::string to_json() const;
};

struct TtsLimits {
  std::chrono::milliseconds total{60'000};          // connecting to the end of the answer's body
  std::size_t max_audio_bytes = 64u * 1024 * 1024;  // a larger success body fails with an error naming this limit
  std::size_t max_error_body_bytes = 64u * 1024;    // an error body is read this far (and quoted far less)
};

// The synthesized audio, or the failure as one message: the HTTP client's description, "Soniox TTS error ({} {}):
// {}" for a status outside 200..299 (with the start of its decoded body). The key goes only into the
// Authorization header. Arguments are the frame's own copies: pass named values.
boost::asio::awaitable<Result<std::vector<std::uint8_t>, std::string>> tts_synthesize(SpeechSettings settings,
                                                                                      TtsRequest request,
                                                                                      TtsLimits limits);

}  // namespace voxantra
