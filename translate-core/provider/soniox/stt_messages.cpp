/*
 * Writes the configuration frame that opens a session and reads the provider's answers into typed
 * messages. Reading goes in layers: the text is parsed, the fields of an object are spread into
 * slots, and each slot is read with its own type check. The first failure in any layer is returned
 * as text, so a caller gets a complete response or none.
 */
#include "provider/soniox/stt_messages.h"

#include <algorithm>
#include <array>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"

namespace voxantra {
namespace {

using json::Value;
using Error = std::string;

constexpr std::string_view kModel = "stt-rt-v5";
constexpr std::string_view kAudioFormat = "pcm_s16le";
constexpr unsigned kSampleRate = 16000;
constexpr unsigned kChannels = 1;

// Languages that get "en" as a second hint. Codes are compared whole, so "zh" does not cover
// "zh-CN", and a new variant needs its own entry.
constexpr std::array<std::string_view, 7> kEnglishMixed = {"vi", "ko", "ja", "th", "zh", "zh-CN", "zh-TW"};

// The position of a name in these two lists is the slot index used by read_token() and
// from_json(). Moving a name without changing the indexes there would read the wrong field.
constexpr std::array<std::string_view, 2> kTokenFields = {"text", "is_final"};
constexpr std::array<std::string_view, 4> kResponseFields = {"tokens", "finished", "error_code", "error_message"};
constexpr json::RecordShape kTokenShape{"TokenResponse", kTokenFields, kTokenFields.size()};
constexpr json::RecordShape kResponseShape{"SttResponse", kResponseFields, kResponseFields.size()};

// Absent or null: false; otherwise it must be a boolean.
Result<bool, Error> opt_flag(const Value* v, std::string_view field) {
  if (!v || v->is_null()) return false;
  return json::read_bool(v, field);
}

Result<TokenResponse, Error> read_token(const Value& v) {
  auto slots = json::spread_fields(v, kTokenShape);
  if (!slots) return make_err(std::move(slots).error());
  auto text = json::read_opt_string((*slots)[0], "text");
  if (!text) return make_err(std::move(text).error());
  auto is_final = opt_flag((*slots)[1], "is_final");
  if (!is_final) return make_err(std::move(is_final).error());
  return TokenResponse{std::move(text).value(), *is_final};
}

// No list and an empty list stay distinct: the client passes over a message without tokens, but
// may repeat its transcript for an empty list. One unreadable token fails the whole list.
Result<std::optional<std::vector<TokenResponse>>, Error> read_tokens(const Value* v) {
  if (!v || v->is_null()) return std::optional<std::vector<TokenResponse>>{};
  if (!v->is_array()) return make_err(json::invalid_type(*v, "a sequence"));
  std::vector<TokenResponse> tokens;
  tokens.reserve(v->as_array().size());
  for (const Value& element : v->as_array()) {
    auto token = read_token(element);
    if (!token) return make_err(std::move(token).error());
    tokens.push_back(std::move(token).value());
  }
  return std::optional<std::vector<TokenResponse>>{std::move(tokens)};
}

}  // namespace

// The session's language comes first, then at most one addition: "ja" gives ja, en; "en" gives en,
// vi; "fr" stays alone.
std::vector<std::string> language_hints(std::string_view language) {
  std::vector<std::string> hints{std::string(language)};
  const auto has = [&](std::string_view h) { return std::find(hints.begin(), hints.end(), h) != hints.end(); };
  if (std::find(kEnglishMixed.begin(), kEnglishMixed.end(), language) != kEnglishMixed.end() && !has("en")) {
    hints.emplace_back("en");
  }
  if (language == "en" && !has("vi")) hints.emplace_back("vi");
  return hints;
}

// The fields are written in the order they are added, and the client's test compares the exact
// text.
std::string SttConfig::to_json() const {
  Value hints = json::array();
  for (const auto& h : language_hints) hints.as_array().emplace_back(h);
  Value v = json::object();
  v.add("api_key", api_key);
  v.add("model", kModel);
  v.add("audio_format", kAudioFormat);
  v.add("sample_rate", kSampleRate);
  v.add("num_channels", kChannels);
  v.add("language_hints", std::move(hints));
  v.add("enable_endpoint_detection", true);
  return json::write_compact(v);
}

// An error_code that is not a string makes the whole message unreadable, and the client then skips
// it instead of ending the session.
Result<SttResponse, std::string> SttResponse::from_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return make_err(std::move(parsed).error().message);
  // The slots point into `parsed`, which therefore has to live until the last field is read.
  auto slots = json::spread_fields(*parsed, kResponseShape);
  if (!slots) return make_err(std::move(slots).error());
  SttResponse out;
  auto tokens = read_tokens((*slots)[0]);
  if (!tokens) return make_err(std::move(tokens).error());
  out.tokens = std::move(tokens).value();
  auto finished = opt_flag((*slots)[1], "finished");
  if (!finished) return make_err(std::move(finished).error());
  out.finished = *finished;
  auto code = json::read_opt_string((*slots)[2], "error_code");
  if (!code) return make_err(std::move(code).error());
  out.error_code = std::move(code).value();
  auto message = json::read_opt_string((*slots)[3], "error_message");
  if (!message) return make_err(std::move(message).error());
  out.error_message = std::move(message).value();
  return out;
}

}  // namespace voxantra
