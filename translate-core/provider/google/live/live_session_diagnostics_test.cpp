// The loop's constants as written, and what its diagnostics may and may not show.
#include <gtest/gtest.h>

#include "base/log.h"
#include "base/testing/log_capture.h"
#include "provider/google/live/live_session_fixture.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;

// Pins the default limits to literal values, then runs sessions through the shared fixture and
// reads back the debug log they leave. The diagnostics tests set `inputs.values` before starting,
// since the setup message is built from them, and then compare what was sent with what was logged.
// Log checks match exact fragments, so rewording a log line in the loop breaks them.
TEST(LiveLoopLimits, AsWritten) {
  const LiveLoopLimits l;
  EXPECT_EQ(l.setup_deadline, 30s);
  EXPECT_EQ(l.setup_frame_wait, 5s);
  EXPECT_EQ(l.silence_watchdog, 60s);
  EXPECT_EQ(l.tick, 250ms);
  EXPECT_EQ(l.typed_text_write, 10s);
  EXPECT_EQ(l.image_write, 30s);
  EXPECT_EQ(l.short_write, 5s);
  EXPECT_EQ(l.lowest_input_rate, 16000u);
  EXPECT_EQ(l.setup_log_bytes, 500u);
  EXPECT_EQ(l.setup_frame_log_bytes, 400u);
  EXPECT_EQ(l.raw_frame_log_bytes, 300u);
  EXPECT_EQ(l.typed_text_log_chars, 80u);
  // Exact comparison of doubles, with no tolerance: rounding the default to 0.012 fails here.
  EXPECT_EQ(l.loud_rms, 0.011999999638646841);    // just below 0.012
  EXPECT_EQ(l.quiet_rms, 0.0059999998193234205);  // just below 0.006
  EXPECT_EQ(l.onset_chunks, 3u);
  EXPECT_EQ(l.quiet_chunks_to_end, 30u);
  EXPECT_EQ(l.longest_speech_chunks, 6001u);
  EXPECT_EQ(l.pre_roll_chunks, 20u);
  EXPECT_EQ(l.mic_hold, 6s);
  EXPECT_EQ(l.zeroed_log_every, 1000u);
  EXPECT_EQ(l.snapshot_period, 1s);
  EXPECT_EQ(l.model_silence_before_nudge, 5s);
  EXPECT_EQ(l.model_silence_after_question, 7s);
  EXPECT_EQ(l.question_wait, 7s);
  EXPECT_EQ(l.user_silence_before_nudge, 5s);
  EXPECT_EQ(l.nudge_spacing, 6s);
}

struct Diagnostics : ::testing::Test, LiveSessionFixture {
  // The lines under test are logged at debug level; a higher threshold would leave the text empty,
  // and the checks for absent text would pass for nothing.
  testing::LogCapture capture{spdlog::level::debug};
  std::string log() { return capture.text(); }
};

TEST_F(Diagnostics, SetupLineHidesTheResumptionHandle) {
  inputs.values.resumption_handle = "SECRET-HANDLE-42";
  start();
  EXPECT_NE(conn.sent().front().find("SECRET-HANDLE-42"), std::string::npos);
  EXPECT_EQ(log().find("SECRET-HANDLE-42"), std::string::npos) << log();
  EXPECT_NE(log().find("[Voxantra] Setup: {\"setup\":"), std::string::npos);
  // Shows that the 500-byte cut still reaches the handle's place, so the handle is missing because
  // it was replaced, not cut off.
  EXPECT_NE(log().find("[redacted]"), std::string::npos);
}

TEST_F(Diagnostics, SetupLineHidesAHandleThatJsonQuotingChanges) {
  inputs.values.resumption_handle = "SECRET\"HANDLE\\43";
  start();
  EXPECT_NE(conn.sent().front().find(R"(SECRET\"HANDLE\\43)"), std::string::npos);
  // Quoting leaves this prefix unchanged, so the search catches the handle in raw or escaped form.
  EXPECT_EQ(log().find("SECRET"), std::string::npos) << log();
  EXPECT_NE(log().find("[redacted]"), std::string::npos);
}

TEST_F(Diagnostics, TypedTextLineShowsItsByteLengthAndAtMost80Characters) {
  start_streaming();
  std::string text;
  for (int i = 0; i < 100; ++i) text += "\xc3\xa9";  // 100 two-byte characters
  type(text);
  // 80 characters of two bytes make 160 bytes, while len counts all 200; the newline proves
  // nothing follows the cut.
  EXPECT_NE(log().find("[TEXT] Sending user text to model (len=200): " + text.substr(0, 160) + "\n"), std::string::npos)
      << log();
}

TEST_F(Diagnostics, ImageLineShowsThePromptOrNone) {
  start_streaming();
  share({"QUJD", std::nullopt, true});
  // A blank prompt is logged as given, although the image is then sent without one.
  share({"QUJD", std::string("  "), false});
  EXPECT_NE(log().find("[IMAGE] Sending image frame (b64 len=4, prompt=none, clear=true)"), std::string::npos);
  EXPECT_NE(log().find("[IMAGE] Sending image frame (b64 len=4, prompt=  , clear=false)"), std::string::npos);
}

TEST_F(Diagnostics, SnapshotAtMostOncePerSecondAlsoWithNudgesOff) {
  inputs.values.nudges = false;
  start_streaming();
  run_for(3s);
  std::size_t snaps = 0;
  for (auto at = log().find("[SNAP]"); at != std::string::npos; at = log().find("[SNAP]", at + 1)) ++snaps;
  // Twelve ticks of 250 ms fit in 3 s, but the one-second period lets only three snapshots
  // through.
  EXPECT_EQ(snaps, 3u);
  EXPECT_EQ(count_sent(nudge()), 0u);
}

}  // namespace
}  // namespace voxantra::testing
