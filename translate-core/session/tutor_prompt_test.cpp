/*
 * Pins the tutor prompt byte for byte and checks the two things it is used with: the language
 * names put into it and the session config that carries it. Block sizes point to the block that
 * changed, while the digests catch edits that keep the size. The config tests build their input
 * from engine arguments and compare the resulting fields.
 */
#include "session/tutor_prompt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "session/language_name.h"
#include "session/live_session_config.h"

namespace voxantra {
namespace {

std::string sha256_hex(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // Two hex digits and the terminating zero. The zero padding in "%02x" keeps small bytes at two
    // digits, so 32 digest bytes give 64 characters.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

TEST(TutorPrompt, FixedBlocksKeepTheirSizes) {
  // Sizes in bytes, in prompt order. After a deliberate edit of a block, its entry, the total
  // below and both digests have to change together.
  const std::array<std::size_t, 9> sizes = {451, 1393, 638, 931, 718, 1000, 931, 737, 1006};
  const auto& blocks = tutor_prompt_fixed_blocks();
  std::size_t total = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].size(), sizes[i]) << "block " << i;
    // build_tutor_prompt joins the blocks without separators, so these line feeds are what keeps
    // them apart.
    EXPECT_TRUE(blocks[i].starts_with("\n\n")) << i;
    EXPECT_TRUE(blocks[i].ends_with(".\n")) << i;
    total += blocks[i].size();
  }
  EXPECT_EQ(total, 7805u);
}

TEST(TutorPrompt, WholePromptIsPinned) {
  const std::string prompt = build_tutor_prompt("vi");
  // The fixed blocks make up 7805 of these bytes; the other 976 are the persona, the session start
  // and the 10 letters of "Vietnamese".
  EXPECT_EQ(prompt.size(), 8781u);
  EXPECT_EQ(sha256_hex(prompt), "abc950ee0c45bfaaf1a0702bb8903d0bf0a14a4a75ce04354ca63985c8e8fd63");
  EXPECT_TRUE(
      prompt.starts_with("You are Antra, a friendly, patient, and knowledgeable AI assistant.\n\nSESSION START:\n"));
  // The escaped bytes are the UTF-8 form of the dash. The match runs across head, name and tail,
  // so it fails if anything slips in between them.
  EXPECT_NE(prompt.find("greeting \xE2\x80\x94 speaking entirely in Vietnamese.\n"), std::string::npos);
  // Braces of later blocks are text, not placeholders.
  EXPECT_NE(prompt.find("$\\frac{a}{b}$"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("\"The answer is B.\" on its own line.\n"));
}

TEST(TutorPrompt, UnknownLanguageAndModeIndependence) {
  const std::string unknown = build_tutor_prompt("xx");
  // The name differs from the one above, so this prompt needs a digest of its own.
  EXPECT_EQ(sha256_hex(unknown), "cf2efd11762bdfcd28a8850a21e765a5e0eb141c8910362915b2a2af5c16b363");
  EXPECT_NE(unknown.find("speaking entirely in Unknown.\n"), std::string::npos);
  // Only the target language reaches the prompt.
  EXPECT_EQ(build_tutor_prompt("ja"), build_tutor_prompt("ja"));
  EXPECT_NE(build_tutor_prompt("ja"), build_tutor_prompt("ko"));
}

// Besides plain codes, the cases cover region suffixes, upper case, and input that is empty, very
// long or holds a zero byte; the explicit length 3 keeps that byte in the string. Input without a
// name must give "Unknown" and not an error or the code itself.
TEST(LanguageName, TableFirstThenIcu) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // the table, exact match
      {"zh", "Chinese"},
      {"fil", "Filipino"},
      {"fi", "Finnish"},
      {"nb", "Norwegian"},
      {"he", "Hebrew"},
      {"id", "Indonesian"},
      {"fa", "Persian"},
      {"vi", "Vietnamese"},
      {"is", "Icelandic"},
      {"ms", "Malay"},
      // codes the page offers beyond the table: ICU's English name
      {"iw", "Hebrew"},
      {"no", "Norwegian"},
      {"el", "Greek"},
      {"uk", "Ukrainian"},
      {"tl", "Tagalog"},
      {"zh-CN", "Chinese"},
      {"pt-BR", "Portuguese"},
      {"EN", "English"},
      {"yue", "Cantonese"},
      // no name anywhere
      {"", "Unknown"},
      {"xx", "Unknown"},
      {"und", "Unknown"},
      {"123", "Unknown"},
      {"qaa", "Unknown"},
      {std::string(200, 'a'), "Unknown"},
      {std::string("e\0n", 3), "Unknown"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(language_name(code), name) << "code '" << code << "'";
}

TEST(SessionConfig, CopiesTextsAndSharesFlags) {
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  auto idle = std::make_shared<std::atomic<bool>>(false);
  const std::string prompt = build_tutor_prompt("de");
  EngineArgs args;
  args.target_lang = "de";
  LiveSessionConfig c = build_session_config(args, prompt, interrupted, idle, std::nullopt);
  EXPECT_EQ(c.target_language, "de");
  EXPECT_EQ(c.source_language, "");
  EXPECT_EQ(c.system_prompt, prompt);
  EXPECT_EQ(c.voice, "Puck");
  // The inner parentheses keep the comma of the braced list from splitting the macro's arguments.
  EXPECT_EQ(c.response_modalities, (std::vector<std::string>{"audio", "text"}));
  EXPECT_FALSE(c.seed_text);
  EXPECT_FALSE(c.resumption_handle);
  EXPECT_EQ(c.speech_interrupted, interrupted);  // the same cells, not copies of their values
  EXPECT_EQ(c.playback_idle, idle);
  EXPECT_EQ(c.input_sample_rate, 16000u);
  EXPECT_FALSE(c.spare_flag);
  EXPECT_FALSE(c.agent_flag);
  EXPECT_TRUE(c.tutor_behaviour);

  // A retry of the same run differs only in the handle.
  LiveSessionConfig retry = build_session_config(args, prompt, interrupted, idle, std::string("handle-1"));
  EXPECT_EQ(retry.resumption_handle, "handle-1");
  // The handle is cleared after its check, leaving the fields below to be compared with those of
  // the first config.
  retry.resumption_handle.reset();
  EXPECT_EQ(retry.system_prompt, c.system_prompt);
  EXPECT_EQ(retry.voice, c.voice);
}

TEST(SessionConfig, AgentFlagAndSeedText) {
  // Only the exact strings "agent" and "agent_read" set the flag; a capital, a hyphen or a
  // trailing space turns it off.
  const std::vector<std::pair<std::string, bool>> modes = {
      {"agent", true},  {"agent_read", true}, {"Agent", false}, {"agent-read", false},
      {"tutor", false}, {"translate", false}, {"", false},      {"agent ", false},
  };
  for (const auto& [mode, flag] : modes) {
    EngineArgs args;
    args.target_lang = "en";
    args.source_lang = "vi";
    args.voice = "Kore";
    args.agent_text = "Read this";
    args.mode = mode;
    // The shared flags may be null here, since this test looks only at the agent flag and the seed
    // text.
    auto c = build_session_config(args, "p", nullptr, nullptr, std::nullopt);
    EXPECT_EQ(c.agent_flag, flag) << mode;
    // Checked for each mode, so the seed text does not depend on the agent flag.
    EXPECT_EQ(c.seed_text, "Read this");
  }
}

}  // namespace
}  // namespace voxantra
