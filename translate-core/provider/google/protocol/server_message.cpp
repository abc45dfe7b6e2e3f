/*
 * Parses a frame's text into a value tree and converts it, record by record, into a ServerMessage.
 * Each record reader gets pointers to its known members from members_of, then hands each one to a
 * small reader that decides what absent, null or a wrong type means. The first error is passed up
 * unchanged through all readers, so a caller gets either a complete message or a description.
 * Strings and uninterpreted values are moved out of the tree, so the tree must outlive the readers
 * and each slot may be read only once.
 */
#include "provider/google/protocol/server_message.h"

#include <array>
#include <utility>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_record.h"

namespace voxantra {
namespace {

using json::Value;
using Error = std::string;

// The members of one record's object, by position in the record's key list; null members count as absent for the
// optional fields, so each slot keeps the raw value and the readers below decide. Unlike json::spread_fields the
// slots are mutable (texts move out of the parsed frame instead of being copied) and a record never comes as an
// array.
template <std::size_t N>
Result<std::array<Value*, N>, Error> members_of(Value& v, std::string_view record,
                                                const std::array<std::string_view, N>& keys) {
  // Nulls arrive here only for the root or an element of `parts`; opt_record has already turned
  // the others into none.
  if (!v.is_object()) return make_err(json::invalid_type(v, "struct " + std::string(record)));
  // The braces set every slot to nullptr, which the readers take as absent.
  std::array<Value*, N> slots{};
  for (auto& [key, value] : v.as_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      // A key that matches no entry runs through the loop without being stored, which is how
      // unknown members are skipped.
      if (keys[i] != key) continue;
      // The slot points to the value even when that value is null, so a null followed by a second
      // value for the same key is still a duplicate.
      if (slots[i]) return make_err("duplicate field `" + key + "`");
      // Points into the parsed tree: valid only while the tree lives and its object is not
      // changed.
      slots[i] = &value;
      break;
    }
  }
  return slots;
}

Result<std::optional<std::string>, Error> opt_string(Value* v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return make_err(json::invalid_type(*v, "a string"));
  // Moves the text out and leaves the tree's string in a moved-from state; a second read of this
  // slot would not find the text.
  return std::optional<std::string>{std::move(std::get<std::string>(v->storage()))};
}

// A string that may be absent (then empty) but not null.
Result<std::string, Error> string_or_empty(Value* v) {
  if (!v) return std::string{};
  if (!v->is_string()) return make_err(json::invalid_type(*v, "a string"));
  return std::move(std::get<std::string>(v->storage()));
}

// Unlike in the opt_ readers, null is an error: only an absent member gives false, so
// "turnComplete":null fails the frame.
Result<bool, Error> bool_or_false(Value* v) {
  if (!v) return false;
  return json::read_bool(v, {});
}

// Takes a value of any type whole, so unlike its neighbours it has no error to return.
std::optional<Value> opt_any(Value* v) {
  if (!v || v->is_null()) return std::nullopt;
  return std::move(*v);
}

Result<std::optional<std::int64_t>, Error> opt_i64(Value* v) {
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  if (auto* i = std::get_if<std::int64_t>(&v->storage())) return std::optional<std::int64_t>{*i};
  // Values that fit are stored signed; 9223372036854775808, one above the i64 maximum, arrives
  // unsigned and gets its own message. A number such as 429.0 is no integer at all and falls
  // through to the type error.
  if (auto* u = std::get_if<std::uint64_t>(&v->storage())) {
    return make_err("invalid value: integer `" + std::to_string(*u) + "`, expected i64");
  }
  return make_err(json::invalid_type(*v, "i64"));
}

// Reads an optional record: absent or null give none, anything else must read as the record.
template <class T, class ReadFn>
Result<std::optional<T>, Error> opt_record(Value* v, ReadFn read) {
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = read(*v);
  if (!r) return make_err(std::move(r).error());
  return std::optional<T>{std::move(r).value()};
}

// Declares `var` in the surrounding scope or returns the error from the enclosing function. It
// expands to several statements, so it must not be the body of an if without braces, and a name
// can be used only once per scope because `var_r` is declared as well.
#define VOX_TRY(var, expr)                                   \
  auto var##_r = (expr);                                     \
  if (!var##_r) return make_err(std::move(var##_r).error()); \
  auto var = std::move(var##_r).value()  // NOLINT(bugprone-macro-parentheses): var is the name being declared

// A text that is not base64 leaves the frame readable: only its speech is lost.
Result<std::optional<ModelAudio>, Error> opt_model_audio(Value* v) {
  if (!v || v->is_null()) return std::optional<ModelAudio>{};
  if (!v->is_string()) return make_err(json::invalid_type(*v, "a string"));
  const std::string& text = v->as_string();
  // The size is recorded before decoding, so it survives a failure: "BBB=" gives size 4 and no
  // PCM.
  ModelAudio audio{text.size(), std::nullopt};
  if (auto pcm = base64::decode(text)) audio.pcm = std::move(pcm).value();
  return std::optional<ModelAudio>{std::move(audio)};
}

Result<InlineData, Error> read_inline_data(Value& v) {
  // The position in the key list is the index into `m`: m[0] is the MIME type, m[1] the data. A
  // changed order here must be matched in the reads below, as in the other record readers.
  static constexpr std::array<std::string_view, 2> kKeys{"mimeType", "data"};
  VOX_TRY(m, members_of(v, "InlineData", kKeys));
  VOX_TRY(mime, opt_string(m[0]));
  VOX_TRY(data, opt_model_audio(m[1]));
  return InlineData{std::move(mime), std::move(data)};
}

Result<Part, Error> read_part(Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"text", "thought", "inlineData"};
  VOX_TRY(m, members_of(v, "Part", kKeys));
  VOX_TRY(text, opt_string(m[0]));
  VOX_TRY(thought, bool_or_false(m[1]));
  VOX_TRY(inline_data, opt_record<InlineData>(m[2], read_inline_data));
  return Part{std::move(text), thought, std::move(inline_data)};
}

Result<ModelTurn, Error> read_model_turn(Value& v) {
  static constexpr std::array<std::string_view, 1> kKeys{"parts"};
  VOX_TRY(m, members_of(v, "ModelTurn", kKeys));
  ModelTurn turn;
  // Absent parts give an empty turn; a null is not absent, fails the array check below and is
  // refused.
  if (!m[0]) return turn;
  if (!m[0]->is_array()) return make_err(json::invalid_type(*m[0], "a sequence"));
  auto& items = m[0]->as_array();
  turn.parts.reserve(items.size());
  for (auto& item : items) {
    // One unreadable part gives up the whole turn, and with it the frame.
    VOX_TRY(part, read_part(item));
    turn.parts.push_back(std::move(part));
  }
  return turn;
}

Result<Transcription, Error> read_transcription(Value& v) {
  static constexpr std::array<std::string_view, 1> kKeys{"text"};
  VOX_TRY(m, members_of(v, "Transcription", kKeys));
  // A null text is refused here, whereas in a Part it counts as none.
  VOX_TRY(text, string_or_empty(m[0]));
  return Transcription{std::move(text)};
}

Result<ServerContent, Error> read_server_content(Value& v) {
  static constexpr std::array<std::string_view, 6> kKeys{"modelTurn",   "outputTranscription", "inputTranscription",
                                                         "interrupted", "turnComplete",        "generationComplete"};
  VOX_TRY(m, members_of(v, "ServerContent", kKeys));
  ServerContent c;
  // The reads run in this fixed order, so with several bad members the one reported depends on the
  // key list, not on their order in the frame.
  VOX_TRY(turn, opt_record<ModelTurn>(m[0], read_model_turn));
  VOX_TRY(output, opt_record<Transcription>(m[1], read_transcription));
  VOX_TRY(input, opt_record<Transcription>(m[2], read_transcription));
  VOX_TRY(interrupted, bool_or_false(m[3]));
  VOX_TRY(turn_complete, bool_or_false(m[4]));
  VOX_TRY(generation_complete, bool_or_false(m[5]));
  c.model_turn = std::move(turn);
  c.output_transcription = std::move(output);
  c.input_transcription = std::move(input);
  c.interrupted = interrupted;
  c.turn_complete = turn_complete;
  c.generation_complete = generation_complete;
  return c;
}

Result<SessionResumptionUpdate, Error> read_resumption_update(Value& v) {
  static constexpr std::array<std::string_view, 2> kKeys{"newHandle", "resumable"};
  VOX_TRY(m, members_of(v, "SessionResumptionUpdate", kKeys));
  VOX_TRY(handle, opt_string(m[0]));
  VOX_TRY(resumable, bool_or_false(m[1]));
  return SessionResumptionUpdate{std::move(handle), resumable};
}

Result<GoAway, Error> read_go_away(Value& v) {
  static constexpr std::array<std::string_view, 1> kKeys{"timeLeft"};
  VOX_TRY(m, members_of(v, "GoAway", kKeys));
  // Any JSON value is accepted as the time left, so beyond this point a GoAway cannot fail.
  return GoAway{opt_any(m[0])};
}

Result<ServerError, Error> read_server_error(Value& v) {
  static constexpr std::array<std::string_view, 3> kKeys{"code", "message", "status"};
  VOX_TRY(m, members_of(v, "ServerError", kKeys));
  VOX_TRY(code, opt_i64(m[0]));
  VOX_TRY(message, opt_string(m[1]));
  VOX_TRY(status, opt_string(m[2]));
  return ServerError{code, std::move(message), std::move(status)};
}

}  // namespace

Result<ServerMessage, std::string> ServerMessage::from_json(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return make_err(std::move(parsed).error().message);
  // Owns the tree that all slots point into, so it has to stay in scope until the last reader
  // below has run.
  Value root = std::move(parsed).value();
  static constexpr std::array<std::string_view, 5> kKeys{"setupComplete", "serverContent", "goAway", "error",
                                                         "sessionResumptionUpdate"};
  // Valid JSON that is not an object, such as 42 or [], passes the parser and is refused here.
  VOX_TRY(m, members_of(root, "ServerMessage", kKeys));
  ServerMessage msg;
  // An empty object counts as present, null as absent.
  msg.setup_complete = opt_any(m[0]);
  VOX_TRY(content, opt_record<ServerContent>(m[1], read_server_content));
  VOX_TRY(go_away, opt_record<GoAway>(m[2], read_go_away));
  VOX_TRY(error, opt_record<ServerError>(m[3], read_server_error));
  VOX_TRY(update, opt_record<SessionResumptionUpdate>(m[4], read_resumption_update));
  msg.server_content = std::move(content);
  msg.go_away = std::move(go_away);
  msg.error = std::move(error);
  msg.session_resumption_update = std::move(update);
  return msg;
}

#undef VOX_TRY

}  // namespace voxantra
