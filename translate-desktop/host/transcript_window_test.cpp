// The transcript in the shipped page's engine (WebKitGTK under the test services' Xvfb, driven by WebKitWebDriver):
// figures painted at the screen's density and exported as PNG, generated texts rendered as inert markup, a lesson
// replayed frame by frame, and native dialogs answered by the automation hook.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json_writer.h"
#include "host/webdriver_client.h"

namespace voxantra {
namespace {

using json::write_compact;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value kNull;
  const json::Value* m = v.find(key);
  return m ? *m : kNull;
}

class TranscriptInWindow : public webdriver::Session {
 protected:
  // Starts the application and puts the transcript checks into its page.
  void open(bool with_checks = true) {
    ASSERT_TRUE(start_app());
    if (!with_checks) return;
    std::string checks = read_text(VOX_UI_CHECKS);
    ASSERT_FALSE(checks.empty()) << VOX_UI_CHECKS << " is missing: scripts/ui.sh build writes it";
    ASSERT_EQ(write_compact(execute(checks + "\nreturn typeof window.__transcriptChecks;")), "\"object\"");
  }

  // Runs one check (an expression giving a promise or a value) and answers its result.
  json::Value check(const std::string& expression, long timeout_s = 60) {
    json::Value result = execute_async(
        "const done = arguments[arguments.length - 1];"
        "Promise.resolve().then(() => " +
            expression + ").then(done, (e) => done({error: String(e && e.stack || e)}));",
        timeout_s);
    EXPECT_TRUE(member(result, "error").is_null()) << write_compact(result);
    return result;
  }
};

// The same with the desktop at twice the pixel density.
class TranscriptAtScaleTwo : public TranscriptInWindow {
 protected:
  void SetUp() override {
    ::setenv("GDK_SCALE", "2", 1);
    TranscriptInWindow::SetUp();
  }
  void TearDown() override {
    TranscriptInWindow::TearDown();
    ::unsetenv("GDK_SCALE");
  }
};

// With a path for the save dialog to answer.
class DialogsUnderAutomation : public TranscriptInWindow {
 protected:
  void SetUp() override {
    ::setenv("VOXANTRA_TEST_SAVE_PATH", "/tmp/voxantra-lesson.html", 1);
    TranscriptInWindow::SetUp();
  }
  void TearDown() override {
    TranscriptInWindow::TearDown();
    ::unsetenv("VOXANTRA_TEST_SAVE_PATH");
  }
};

TEST_F(TranscriptInWindow, PaintsAFigureAtItsClientSizeAndExportsItAsPng) {
  ASSERT_NO_FATAL_FAILURE(open());
  json::Value r = check("window.__transcriptChecks.paint()");
  EXPECT_EQ(write_compact(member(r, "painted")), "true");
  EXPECT_EQ(write_compact(member(r, "ratio")), "1");
  EXPECT_EQ(write_compact(member(r, "client")), "[558,404]");
  EXPECT_EQ(write_compact(member(r, "pixels")), "[558,404]");
  EXPECT_EQ(write_compact(member(r, "pixel")), "[255,0,0,255]");  // the drawing's red square
  EXPECT_EQ(write_compact(member(r, "classes")), "\"figure-canvas figure-canvas--painted\"");
  EXPECT_EQ(write_compact(member(r, "exported")), "true");
  EXPECT_EQ(write_compact(member(r, "png")), "[558,404]");
}

TEST_F(TranscriptAtScaleTwo, PaintsAFigureAtTwiceThePixels) {
  ASSERT_NO_FATAL_FAILURE(open());
  json::Value r = check("window.__transcriptChecks.paint()");
  EXPECT_EQ(write_compact(member(r, "ratio")), "2");
  EXPECT_EQ(write_compact(member(r, "client")), "[558,404]");
  EXPECT_EQ(write_compact(member(r, "pixels")), "[1116,808]");
  EXPECT_EQ(write_compact(member(r, "pixel")), "[255,0,0,255]");
  EXPECT_EQ(write_compact(member(r, "png")), "[1116,808]");
}

TEST_F(TranscriptInWindow, RendersGeneratedTextsAsInertMarkup) {
  ASSERT_NO_FATAL_FAILURE(open());
  json::Value r = check("window.__transcriptChecks.fuzz(4000, 20261217)", 120);
  EXPECT_EQ(write_compact(member(r, "faults")), "[]");
  EXPECT_TRUE(member(r, "pwned").is_null());
  std::printf("slowest render of a generated text: %s ms\n", write_compact(member(r, "slowest")).c_str());
}

TEST_F(TranscriptInWindow, ReplaysALessonTouchingOneItemPerFrame) {
  ASSERT_NO_FATAL_FAILURE(open());
  json::Value r = check("window.__transcriptChecks.replay(8, 'translate', 1500)", 120);
  // Between events the typewriter touches one item per frame; figures are painted in at most one pass per frame.
  EXPECT_EQ(write_compact(member(r, "maxTouchedQuiet")), "1") << write_compact(r);
  EXPECT_EQ(write_compact(member(r, "maxPasses")), "1") << write_compact(r);
  // Each finished sentence is rendered once.
  EXPECT_EQ(write_compact(member(r, "items")), "8");
  EXPECT_EQ(write_compact(member(r, "renders")), "8");
  EXPECT_EQ(write_compact(member(r, "restored")), "1508");
  std::printf("Clear of 1,508 items: %s ms, Undo: %s ms\n", write_compact(member(r, "clearMs")).c_str(),
              write_compact(member(r, "undoMs")).c_str());

  json::Value talk = check("window.__transcriptChecks.replay(6, 'talk', 0)", 120);
  EXPECT_EQ(write_compact(member(talk, "items")), "6");
  EXPECT_EQ(write_compact(member(talk, "renders")), write_compact(member(talk, "deltas")));
}

TEST_F(DialogsUnderAutomation, SaveDialogAnswersTheTestPathAndMessagesReturnAtOnce) {
  ASSERT_NO_FATAL_FAILURE(open(false));
  json::Value r = check(
      "(async () => [await window.__voxantra.dialog.save({defaultPath: 'x.html'}),"
      " await window.__voxantra.dialog.message('Saved', {kind: 'info'})])()");
  EXPECT_EQ(write_compact(r), R"(["/tmp/voxantra-lesson.html",null])");
}

}  // namespace
}  // namespace voxantra
