/*
 * Runs literal frames through ServerMessage::from_json and compares the resulting message, or
 * checks that the frame is refused. Frames that must be readable go through read_ok, while the
 * refusals look at the result directly. Together the tests fix the meaning of absent, null,
 * unknown, repeated and wrongly typed members, and what is left of a part whose speech is not
 * valid base64.
 */
#include "provider/google/protocol/server_message.h"

#include <gtest/gtest.h>

#include "error/core_error.h"

namespace voxantra {
namespace {

// On a refused frame this records a failure that does not stop the test and returns an empty
// message. Callers therefore ASSERT that an optional is filled before they dereference it.
ServerMessage read_ok(std::string_view text) {
  auto r = ServerMessage::from_json(text);
  EXPECT_TRUE(r.ok()) << text << " -> " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : ServerMessage{};
}

TEST(ServerMessage, EachKindIsRead) {
  auto m = read_ok(R"({"setupComplete":{}})");
  EXPECT_TRUE(m.setup_complete.has_value());
  EXPECT_FALSE(m.server_content);

  m = read_ok(
      R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":"AAA="}},
      {"text":"Hi","thought":true}]},"outputTranscription":{"text":"Hel"},"inputTranscription":{"text":"yo"},
      "interrupted":true,"turnComplete":false,"generationComplete":true}})");
  ASSERT_TRUE(m.server_content);
  // Refers into `m`, so it must not be used once `m` is assigned the next frame.
  const auto& c = *m.server_content;
  ASSERT_TRUE(c.model_turn);
  ASSERT_EQ(c.model_turn->parts.size(), 2u);
  // "AAA=" is four characters of base64 for two zero bytes: the size counts the characters, the
  // vector holds the decoded bytes.
  EXPECT_EQ(c.model_turn->parts[0].inline_data,
            (InlineData{"audio/pcm;rate=24000", ModelAudio{4, std::vector<std::uint8_t>{0, 0}}}));
  EXPECT_EQ(c.model_turn->parts[1].text, "Hi");
  EXPECT_TRUE(c.model_turn->parts[1].thought);
  EXPECT_EQ(c.output_transcription, Transcription{"Hel"});
  EXPECT_EQ(c.input_transcription, Transcription{"yo"});
  EXPECT_TRUE(c.interrupted);
  EXPECT_FALSE(c.turn_complete);
  EXPECT_TRUE(c.generation_complete);

  m = read_ok(R"({"goAway":{"timeLeft":"30s"}})");
  ASSERT_TRUE(m.go_away);
  EXPECT_EQ(m.go_away->time_left, json::Value("30s"));

  m = read_ok(R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})");
  // The frame has no message member, so the expected error has none in the middle.
  EXPECT_EQ(m.error, (ServerError{429, std::nullopt, "RESOURCE_EXHAUSTED"}));

  m = read_ok(R"({"sessionResumptionUpdate":{"newHandle":"abc","resumable":true}})");
  EXPECT_EQ(m.session_resumption_update, (SessionResumptionUpdate{"abc", true}));
}

TEST(ServerMessage, AbsentAndNullDefaults) {
  struct Case {
    const char* text;
    ServerMessage expected;
  };
  // Three kinds of emptiness that must stay distinct: a content with only defaults, one with a
  // turn that has no parts, and one with a transcription whose text is empty.
  ServerContent empty_content;
  ServerContent empty_parts;
  empty_parts.model_turn = ModelTurn{};
  ServerContent empty_input;
  empty_input.input_transcription = Transcription{""};
  // The expected messages are filled by position: setup_complete, server_content, go_away, error,
  // session_resumption_update. Reordering those fields would shift the values here. A record given
  // as null equals a missing one, but {} gives a present, empty record. The last row is the
  // smallest i64, which still has to be readable.
  const Case cases[] = {
      {"{}", {}},
      {" \n{\"setupComplete\":null}\t", {}},
      {R"({"serverContent":{}})", {std::nullopt, empty_content}},
      {R"({"serverContent":null,"goAway":null,"error":null,"sessionResumptionUpdate":null})", {}},
      {R"({"serverContent":{"modelTurn":{}}})", {std::nullopt, empty_parts}},
      {R"({"serverContent":{"inputTranscription":{}}})", {std::nullopt, empty_input}},
      {R"({"serverContent":{"inputTranscription":null}})", {std::nullopt, empty_content}},
      {R"({"goAway":{}})", {std::nullopt, std::nullopt, GoAway{}}},
      {R"({"goAway":{"timeLeft":null}})", {std::nullopt, std::nullopt, GoAway{}}},
      {R"({"error":{"message":null}})", {std::nullopt, std::nullopt, std::nullopt, ServerError{}}},
      {R"({"sessionResumptionUpdate":{"newHandle":"h"}})",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, SessionResumptionUpdate{"h", false}}},
      {R"({"error":{"code":-9223372036854775808}})",
       {std::nullopt, std::nullopt, std::nullopt, ServerError{INT64_MIN, std::nullopt, std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ok(c.text), c.expected) << c.text;
}

// The speech is decoded as the frame is read; a text that is not base64 loses only its speech, never the frame.
TEST(ServerMessage, ModelSpeechIsDecodedWhereItIsRead) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* data;
    std::optional<ModelAudio> expected;
  };
  // Eight characters with two padding signs decode to 8 / 4 * 3 - 2 = 4 bytes. The size is the
  // length after JSON unescaping, so the text ending in \n has five characters, not six. In "BBB="
  // the third symbol is binary 000001, whose last two bits belong to no byte and must be zero; in
  // "AQI=" they are.
  const Case cases[] = {
      {R"("AAEC/w==")", ModelAudio{8, Bytes{0, 1, 2, 255}}},
      {R"("AQI=")", ModelAudio{4, Bytes{1, 2}}},
      {R"("")", ModelAudio{0, Bytes{}}},
      {"null", std::nullopt},
      {R"("BBB=")", ModelAudio{4, std::nullopt}},      // bits left over in the last symbol
      {R"("AQI")", ModelAudio{3, std::nullopt}},       // unpadded
      {R"("AA==AAAA")", ModelAudio{8, std::nullopt}},  // padding in the middle
      {R"("AQ I=")", ModelAudio{5, std::nullopt}},     // a blank
      {R"("AQI=\n")", ModelAudio{5, std::nullopt}},    // a line break after it
  };
  for (const auto& c : cases) {
    // The members after the speech are there to show that reading goes on past a text that cannot
    // be decoded.
    const std::string text = std::string(R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":)") + c.data +
                             R"(},"text":"Hi"}]},"turnComplete":true}})";
    auto m = read_ok(text);
    ASSERT_TRUE(m.server_content && m.server_content->model_turn) << c.data;
    const Part& part = m.server_content->model_turn->parts.at(0);
    // The inline data is present even when its data is null, because the surrounding object was
    // given.
    ASSERT_TRUE(part.inline_data) << c.data;
    EXPECT_EQ(part.inline_data->data, c.expected) << c.data;
    EXPECT_EQ(part.text, "Hi") << c.data;
    EXPECT_TRUE(m.server_content->turn_complete) << c.data;
  }
}

TEST(ServerMessage, UnknownMembersAreSkippedAtEveryLevel) {
  // Unknown members stand in the root, the content, the turn and the part, with nested arrays,
  // objects and a null among their values; the known ones beside them must still be read.
  auto m = read_ok(R"({"usageMetadata":{"a":[1,{"b":null}]},"serverContent":{"x":[[]],"modelTurn":{"role":"model",
      "parts":[{"executableCode":{"code":"1"},"text":"T","y":{}}]},"turnComplete":true,"z":"s"},"w":1.5e3})");
  ASSERT_TRUE(m.server_content && m.server_content->model_turn);
  EXPECT_EQ(m.server_content->model_turn->parts.at(0).text, "T");
  EXPECT_TRUE(m.server_content->turn_complete);
}

TEST(ServerMessage, ReadErrorsFailTheWholeFrame) {
  // The number cases refuse 429.0 and 4.29e2 although both are whole, and 9223372036854775808 for
  // being one above the i64 maximum. The broken array under "x" fails although that member is
  // unknown, since the whole text is parsed before any member is looked at. The last entry starts
  // with a UTF-8 byte order mark, which is not JSON whitespace.
  const char* cases[] = {
      "null",
      "\"text\"",
      "42",
      "[]",
      "",
      R"({} {})",
      R"({"serverContent":{"turnComplete":null}})",
      R"({"serverContent":{"interrupted":"true"}})",
      R"({"serverContent":{"generationComplete":1}})",
      R"({"serverContent":{"modelTurn":{"parts":null}}})",
      R"({"serverContent":{"modelTurn":{"parts":{}}}})",
      R"({"serverContent":{"modelTurn":{"parts":[{"text":"a","text":"a"}]}}})",
      R"({"serverContent":{"modelTurn":{"parts":[{"thought":null}]}}})",
      R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":5}}]}}})",
      R"({"serverContent":{"modelTurn":{"parts":[7]}}})",
      R"({"serverContent":{"outputTranscription":{"text":null}}})",
      R"({"serverContent":{"outputTranscription":"hi"}})",
      R"({"serverContent":"x"})",
      R"({"error":{"code":429.0}})",
      R"({"error":{"code":4.29e2}})",
      R"({"error":{"code":"429"}})",
      R"({"error":{"code":9223372036854775808}})",
      R"({"sessionResumptionUpdate":{"resumable":null}})",
      R"({"setupComplete":{},"setupComplete":{}})",
      R"({"goAway":{"timeLeft":1},"goAway":{"timeLeft":1}})",
      R"({"serverContent":{},"x":[1,}})",
      "\xEF\xBB\xBF{}",
  };
  for (const char* text : cases) EXPECT_FALSE(ServerMessage::from_json(text).ok()) << text;
}

TEST(ServerMessage, DuplicateIsNamedInTheDescription) {
  auto r = ServerMessage::from_json(R"({"serverContent":{"modelTurn":{"parts":[{"text":"a","text":"a"}]}}})");
  ASSERT_FALSE(r.ok());
  // The error arises in a part, three records below the root, and arrives without any prefix or
  // path added on the way up.
  EXPECT_EQ(r.error(), "duplicate field `text`");
}

TEST(ServerMessage, AnyValueIsKeptWithoutInterpretation) {
  auto m = read_ok(R"({"setupComplete":[1,"x"],"goAway":{"timeLeft":{"seconds":30}}})");
  // An array is accepted where the live model's frames above carry an object, because the value is
  // stored without a look at its type.
  EXPECT_EQ(m.setup_complete, json::Value(json::Array{json::Value(1), json::Value("x")}));
  ASSERT_TRUE(m.go_away && m.go_away->time_left);
  // The object is printed as compact JSON, not turned into a duration.
  EXPECT_EQ(time_left_text(m.go_away->time_left), R"({"seconds":30})");
}

}  // namespace
}  // namespace voxantra
