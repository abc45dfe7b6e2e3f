#pragma once
// What travels on a speech-to-text connection of the second speech provider: the configuration frame that opens
// every session, and the result messages the provider sends back. Audio goes as binary frames of raw PCM, the end
// of the audio as one empty text frame.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace voxantra {

struct SttConfig {
  std::string api_key;
  std::vector<std::string> language_hints;

  // The configuration as one compact JSON object, keys in the provider's order: api_key, model, audio_format,
  // sample_rate, num_channels, language_hints, enable_endpoint_detection. Model, format, rate, channel count and
  // endpoint detection are fixed.
  std::string to_json() const;
};

// The hints for a session's language code (compared as given): the code itself, then "en" for the Asian codes the
// provider mixes with English, "vi" for "en".
std::vector<std::string> language_hints(std::string_view language);

struct TokenResponse {
  std::optional<std::string> text;
  bool is_final = false;
};

struct SttResponse {
  std::optional<std::vector<TokenResponse>> tokens;
  bool finished = false;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;

  // One result frame, read strictly (one JSON value; unknown keys skipped; a repeated key or a wrong type makes the
  // whole frame unreadable; a record may also come as an array of its fields in order). The error says why; it is
  // for tests and never shown.
  static Result<SttResponse, std::string> from_json(std::string_view text);
};

}  // namespace voxantra
