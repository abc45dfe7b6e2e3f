// The page's controls in the shipped window (WebKitGTK under the test services' Xvfb, driven by WebKitWebDriver):
// a refused Start through the real commands, the drag region and the idle wave canvas.
#include <gtest/gtest.h>

#include <string>

#include "base/json_writer.h"
#include "host/page_in_window.h"

namespace voxantra {
namespace {

using json::write_compact;
using webdriver::PageInWindow;

TEST_F(PageInWindow, ARefusedStartShowsWhatHappened) {
  for (int i = 0; i < 5; ++i) relay().queue_connect(testing::HttpReply::text(503, "busy"));
  open_interface();

  // The whole title bar (its title group too) is the window's drag region; the volume and the buttons are not.
  EXPECT_EQ(text_of("return [...document.querySelectorAll('[data-drag-region]')].map((e) => e.className);"),
            R"(["titlebar","titlebar-title"])");
  EXPECT_EQ(text_of("return [...document.querySelectorAll('[data-no-drag]')].map((e) => e.className);"),
            R"(["titlebar-volume","titlebar-buttons"])");

  // Start once the first device poll has answered; the relay's refusal ends in an "Error: …" transcript line and
  // the button is a Start button again.
  ASSERT_TRUE(wait_for_start_ready());
  execute("document.querySelector('.start-btn').click();");
  EXPECT_TRUE(wait_for("/Error: /.test(document.querySelector('.history-text-scroll').textContent)", 60))
      << text_of("return document.querySelector('.history-text-scroll').textContent;");
  EXPECT_TRUE(wait_for_steady("document.querySelector('.start-btn.start')", 3000, 60))
      << text_of("return document.querySelector('.history-text-scroll').textContent;");
  EXPECT_FALSE(relay().connects().empty());
}

// At rest the wave behind the transcript leaves its canvas empty: no line across the empty transcript.
TEST_F(PageInWindow, IdleWavesLeaveTheTranscriptEmpty) {
  open_interface();
  // The canvas has its size once the page has laid it out; the idle wave has settled well within two seconds.
  EXPECT_TRUE(wait_for(
      "(() => { const c = document.querySelector('.history-wave-bg canvas'); return !!c && c.width > 0; })()", 30));
  json::Value rows = execute_async(
      "const done = arguments[arguments.length - 1];"
      "setTimeout(() => {"
      "  const c = document.querySelector('.history-wave-bg canvas');"
      "  const g = c.getContext('2d');"
      "  const alpha = (y) => { const d = g.getImageData(0, y, c.width, 1).data; let n = 0;"
      "    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++; return n; };"
      "  done({w: c.width, h: c.height, top: alpha(1), mid: alpha(Math.floor(c.height / 2)), bottom: alpha(c.height - "
      "2)});"
      "}, 2000);",
      30);
  ASSERT_TRUE(rows.is_object()) << write_compact(rows);
  EXPECT_GT(rows.find("w")->as_double(), 100);
  EXPECT_EQ(rows.find("mid")->as_double(), 0) << write_compact(rows);
  EXPECT_EQ(rows.find("top")->as_double(), 0) << write_compact(rows);
  EXPECT_EQ(rows.find("bottom")->as_double(), 0) << write_compact(rows);
}

// The typesetter is not part of the first screen: the page fetches it once that screen has painted, and the formulas
// of the first text show typeset.
TEST_F(PageInWindow, TheTypesetterIsFetchedOnceTheFirstScreenHasPainted) {
  open_interface();
  ASSERT_TRUE(wait_for_start_ready());
  // It comes in the first idle moment after the first picture, before any formula asks for it, with its style sheet.
  const std::string loaded = "!!document.querySelector('link[rel=stylesheet][href*=typesetter]')";
  EXPECT_TRUE(wait_for(loaded, 10));

  deliver("engine-state", json::Value("Streaming"));
  deliver("translation", json::Value("The area is $x^2$, and the ratio $$\\frac{a}{b}$$ is shown apart."));
  EXPECT_TRUE(
      wait_for("!!document.querySelector('.history-text-scroll .katex-display')"
               " && !!document.querySelector('.history-text-scroll .katex:not(.katex-display .katex)')"
               " && !document.querySelector('.formula-waiting')",
               60))
      << text_of("return document.querySelector('.history-text-scroll').innerHTML;");
  // ... and applies: the typeset formula is in the typesetter's own face.
  EXPECT_TRUE(
      wait_for("/KaTeX/.test(getComputedStyle(document.querySelector('.history-text-scroll .katex')).fontFamily)", 10));
  EXPECT_EQ(write_compact(execute("return document.querySelectorAll('.history-text-scroll .formula-math').length;")),
            "0");
  deliver("engine-state", json::Value("Idle"));
}

}  // namespace
}  // namespace voxantra
