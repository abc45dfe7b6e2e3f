/*
 * Pins the outgoing messages byte for byte. The setup variants are derived from one golden text by
 * replacing a single piece, and the realtime inputs are compared with literals. A further test
 * parses messages with awkward bytes back as JSON. The last two tests turn to the receiving side:
 * which frames yield text, and how a close frame is printed for debugging.
 */
#include "provider/google/protocol/client_messages.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "net/ws/wire_frame.h"

namespace voxantra {
namespace {

// Spells out the model and voice names instead of using the header's constants, so a change to
// either constant shows up here.
constexpr std::string_view kGoldenSetup =
    R"({"setup":{"contextWindowCompression":{"slidingWindow":{}},"generationConfig":{"mediaResolution":"MEDIA_RESOLUTION_HIGH","responseModalities":["AUDIO"],"speechConfig":{"voiceConfig":{"prebuiltVoiceConfig":{"voiceName":"Puck"}}},"thinkingConfig":{"thinkingLevel":"MEDIUM"}},"model":"models/gemini-3.1-flash-live-preview","outputAudioTranscription":{},"realtimeInputConfig":{"activityHandling":"START_OF_ACTIVITY_INTERRUPTS"},"sessionResumption":{}}})";

TEST(SetupMessage, DefaultsGiveTheGoldenText) {
  // Guards the golden text itself against an accidental edit.
  EXPECT_EQ(kGoldenSetup.size(), 447u);
  EXPECT_EQ(build_setup_message("", "", std::nullopt), kGoldenSetup);
  EXPECT_EQ(build_setup_message("", "", std::string()), kGoldenSetup);
}

// The golden text with one piece replaced, so each case shows exactly what changes.
std::string golden_with(std::string_view from, std::string_view to) {
  std::string s(kGoldenSetup);
  auto at = s.find(from);
  // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. If the
  // piece is missing, replace() then throws std::out_of_range, so the case cannot pass unnoticed.
  EXPECT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
  return s;
}

TEST(SetupMessage, VoiceHandleAndPromptTable) {
  struct Case {
    std::string prompt, voice;
    std::optional<std::string> handle;
    std::string expected;
  };
  const Case cases[] = {
      {"", " ", std::nullopt, golden_with(R"("voiceName":"Puck")", R"("voiceName":" ")")},
      {"", "Kore", std::nullopt, golden_with(R"("voiceName":"Puck")", R"("voiceName":"Kore")")},
      {"", "", std::string("h-1\"x"),
       golden_with(R"("sessionResumption":{})", R"("sessionResumption":{"handle":"h-1\"x"})")},
      {" ", "", std::nullopt,
       golden_with(R"("sessionResumption":{}}})",
                   R"("sessionResumption":{},"systemInstruction":{"parts":[{"text":" "}]}}})")},
      {"Say \"hi\" \\ now\n\tgo\x1f/é中", "", std::nullopt,
       golden_with(R"("sessionResumption":{}}})",
                   "\"sessionResumption\":{},\"systemInstruction\":{\"parts\":[{\"text\":"
                   "\"Say \\\"hi\\\" \\\\ now\\n\\tgo\\u001f/é中\"}]}}}")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_setup_message(c.prompt, c.voice, c.handle), c.expected) << c.prompt << "|" << c.voice;
  }
}

TEST(RealtimeInput, ExactTexts) {
  // In the raw string \r, \b and \f are two characters each: the short JSON escapes expected for
  // those control bytes.
  EXPECT_EQ(build_text_input("héllo \"x\"\r\b\f"), R"({"realtimeInput":{"text":"héllo \"x\"\r\b\f"}})");
  EXPECT_EQ(build_audio_input("AAEC", 16000),
            R"({"realtimeInput":{"audio":{"data":"AAEC","mimeType":"audio/pcm;rate=16000"}}})");
  EXPECT_EQ(build_audio_input("", 48000),
            R"({"realtimeInput":{"audio":{"data":"","mimeType":"audio/pcm;rate=48000"}}})");
  EXPECT_EQ(build_image_input("/9j/", "image/jpeg"),
            R"({"realtimeInput":{"video":{"data":"/9j/","mimeType":"image/jpeg"}}})");
  EXPECT_EQ(build_image_text_input("/9j/", "image/jpeg", "  what is this? "),
            R"({"realtimeInput":{"text":"  what is this? ","video":{"data":"/9j/","mimeType":"image/jpeg"}}})");
  EXPECT_EQ(build_audio_stream_end(), R"({"realtimeInput":{"audioStreamEnd":true}})");
}

TEST(RealtimeInput, EveryMessageIsValidJson) {
  // Adds control bytes that the exact texts leave out: 0x01 and 0x1B must be escaped in a JSON
  // string, 0x7F may stand as it is.
  for (const auto& text : {build_setup_message("p\x01", "v", std::string("h")), build_text_input("\x7f\x1b"),
                           build_audio_input("QUJD", 24000), build_image_text_input("x", "image/jpeg", "t")}) {
    EXPECT_TRUE(json::parse(text).ok()) << text;
  }
}

TEST(ReceivedFrameText, OnlyTextAndValidUtf8Binary) {
  EXPECT_EQ(received_frame_text(WireFrame::text("{}")), std::optional<std::string>("{}"));
  EXPECT_EQ(received_frame_text(WireFrame::binary("{\"a\":\"é\"}")), std::optional<std::string>("{\"a\":\"é\"}"));
  // 0xFF occurs nowhere in valid UTF-8, so this binary frame gives no text.
  EXPECT_EQ(received_frame_text(WireFrame::binary("\xff\xfe")), std::nullopt);
  EXPECT_EQ(received_frame_text(WireFrame::ping()), std::nullopt);
  EXPECT_EQ(received_frame_text(WireFrame::pong()), std::nullopt);
  EXPECT_EQ(received_frame_text(WireFrame::closed(CloseFrame{1000, "x"})), std::nullopt);
  EXPECT_EQ(received_frame_text(WireFrame::error("boom")), std::nullopt);
}

TEST(CloseDebugText, NoneOrFrame) {
  EXPECT_EQ(close_debug_text(std::nullopt), "None");
  // Quotes inside the reason are printed escaped, so the end of the reason stays recognisable.
  EXPECT_EQ(close_debug_text(CloseFrame{1011, "bye \"x\""}), "CloseFrame { code: 1011, reason: \"bye \\\"x\\\"\" }");
}

}  // namespace
}  // namespace voxantra
