/*
 * Pins the text of the configuration frame, the hints chosen for each language code, and how
 * strictly result frames are read. Expected JSON is compared as whole strings, so a changed key
 * order or added space fails. The two tables feed one input per row to the function under test.
 */
#include "provider/soniox/stt_messages.h"

#include <gtest/gtest.h>

namespace voxantra {
namespace {

using Hints = std::vector<std::string>;

// The quote inside the key shows that values are escaped, not pasted in.
TEST(SttConfig, FrameByteForByte) {
  SttConfig config{"k\"ey", language_hints("ja")};
  EXPECT_EQ(config.to_json(),
            R"({"api_key":"k\"ey","model":"stt-rt-v5","audio_format":"pcm_s16le","sample_rate":16000,)"
            R"("num_channels":1,"language_hints":["ja","en"],"enable_endpoint_detection":true})");
}

// Matching is exact: "zh-CN" gains "en", while "zh-cn", "EN" and " ja" return only themselves. An
// empty code still yields one empty hint.
TEST(SttConfig, LanguageHintsTable) {
  const std::vector<std::pair<std::string, Hints>> cases = {
      {"ja", {"ja", "en"}},
      {"zh-TW", {"zh-TW", "en"}},
      {"zh-CN", {"zh-CN", "en"}},
      {"en", {"en", "vi"}},
      {"vi", {"vi", "en"}},
      {"fr", {"fr"}},
      {"zh-cn", {"zh-cn"}},
      {"EN", {"EN"}},
      {"", {""}},
      {" ja", {" ja"}},
  };
  for (const auto& [code, hints] : cases) EXPECT_EQ(language_hints(code), hints) << "'" << code << "'";
}

TEST(SttResponse, ReadingTable) {
  struct Case {
    std::string frame;
    bool readable;
    std::size_t tokens = 0;  // when readable
    bool finished = false;
    std::optional<std::string> code = std::nullopt;
  };
  // The array form needs all four fields: tokens, finished, error_code, error_message. That is why
  // the two-element array is unreadable.
  const std::vector<Case> cases = {
      {R"({"tokens":[{"text":"Hi","is_final":true}],"extra":{"a":[1,2]}})", true, 1},
      {R"({"error_code":"401","error_message":"busy"})", true, 0, false, "401"},
      {R"({"error_code":401})", false},
      {R"({"error_code":503})", false},
      {R"({"tokens":null,"finished":true})", true, 0, true},
      {R"({"finished":"true"})", false},
      {R"({"tokens":[],"tokens":[]})", false},
      {R"({"tokens":[{"text":"a","is_final":1}]})", false},
      {R"({"tokens":[{"text":"a","text":"b"}]})", false},
      {R"({"tokens":{}})", false},
      {R"([[["a",true]],true,null,null])", true, 1, true},
      {R"([[],true])", false},
      {R"({} {})", false},
      {R"(  {"finished":true}  )", true, 0, true},
      {"", false},
      {"not json", false},
      {R"("text")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    auto r = SttResponse::from_json(c.frame);
    ASSERT_EQ(r.ok(), c.readable) << (r ? "" : r.error());
    if (!r) continue;
    // Absent and null tokens both count as zero here.
    EXPECT_EQ(r->tokens ? r->tokens->size() : 0u, c.tokens);
    EXPECT_EQ(r->finished, c.finished);
    EXPECT_EQ(r->error_code, c.code);
  }
  // The leading space in " are" must survive, and a token without text stays distinct from one
  // with empty text.
  auto one = SttResponse::from_json(R"({"tokens":[{"text":" are","is_final":true},{"is_final":false}]})");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ((*one->tokens)[0].text, std::optional<std::string>(" are"));
  EXPECT_TRUE((*one->tokens)[0].is_final);
  EXPECT_EQ((*one->tokens)[1].text, std::nullopt);
  EXPECT_FALSE((*one->tokens)[1].is_final);
}

}  // namespace
}  // namespace voxantra
