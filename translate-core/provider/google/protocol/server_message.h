#pragma once
// One frame of the live model, read strictly: every record is a JSON object, unknown members are skipped, a known
// member given twice, a wrong type or a null where none is allowed makes the whole frame unreadable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "error/server_error.h"

namespace voxantra {

// The model's speech in one part, decoded from its base64 text as the frame is read.
struct ModelAudio {
  std::size_t base64_size = 0;  // the text's length as sent: the client's receive counters count it
  // 16-bit little-endian mono PCM at 24 kHz; none when the text is not base64, so nothing of it is played.
  std::optional<std::vector<std::uint8_t>> pcm;
  friend bool operator==(const ModelAudio&, const ModelAudio&) = default;
};

struct InlineData {
  std::optional<std::string> mime_type;  // read, never used
  std::optional<ModelAudio> data;        // absent or null: none
  friend bool operator==(const InlineData&, const InlineData&) = default;
};

// One element of a model turn's `parts`.
struct Part {
  std::optional<std::string> text;
  bool thought = false;
  std::optional<InlineData> inline_data;
  friend bool operator==(const Part&, const Part&) = default;
};

struct ModelTurn {
  std::vector<Part> parts;
  friend bool operator==(const ModelTurn&, const ModelTurn&) = default;
};

struct Transcription {
  std::string text;
  friend bool operator==(const Transcription&, const Transcription&) = default;
};

struct ServerContent {
  std::optional<ModelTurn> model_turn;
  std::optional<Transcription> output_transcription;
  std::optional<Transcription> input_transcription;
  bool interrupted = false;
  bool turn_complete = false;
  bool generation_complete = false;
  friend bool operator==(const ServerContent&, const ServerContent&) = default;
};

struct SessionResumptionUpdate {
  std::optional<std::string> new_handle;
  bool resumable = false;
  friend bool operator==(const SessionResumptionUpdate&, const SessionResumptionUpdate&) = default;
};

struct GoAway {
  std::optional<json::Value> time_left;  // shown, never computed with
  friend bool operator==(const GoAway&, const GoAway&) = default;
};

struct ServerMessage {
  std::optional<json::Value> setup_complete;  // only its presence counts
  std::optional<ServerContent> server_content;
  std::optional<GoAway> go_away;
  std::optional<ServerError> error;
  std::optional<SessionResumptionUpdate> session_resumption_update;

  // The message in one frame's text, or the reader's description of why it cannot be read.
  static Result<ServerMessage, std::string> from_json(std::string_view text);

  friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};

}  // namespace voxantra
