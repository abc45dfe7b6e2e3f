// A whole lesson through the page as a new user has it: fresh profile with a stored key, Start in the page, the
// tutor's words with a formula and a figure in the transcript, a typed line to the model, Space to interrupt, Stop,
// Save to a file, and Close ending the application with exit code 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/json_writer.h"
#include "testing/app_under_test.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += "[" + t + "] ";
  return out;
}

class PageSession : public AppUnderTest {
 protected:
  void press_space() {
    webdriver::request("POST", session_ + "/actions",
                       R"({"actions":[{"type":"key","id":"kb","actions":[{"type":"keyDown","value":"\uE00D"},)"
                       R"({"type":"keyUp","value":"\uE00D"}]}]})");
  }
};

TEST_F(PageSession, FromAFreshProfileToASavedLesson) {
  const std::string saved =
      (fs::temp_directory_path() / ("voxantra-lesson-" + std::to_string(::getpid()) + ".html")).string();
  fs::remove(saved);
  ConnectionScript script;
  script.steps.push_back(ServerStep::output_transcription("The area is $A = \\pi r^2$. "));
  script.steps.push_back(ServerStep::output_transcription("Here is a cube:\n```figure\ntype: cube\nsize: 120\n```\n"));
  script.steps.push_back(ServerStep::turn_complete());
  // Then it waits for the learner's typed line.
  script.steps.push_back(ServerStep::wait_until(
      [](const RecordedConnection& c) {
        for (const std::string& t : c.texts) {
          if (t.find("Why pi?") != std::string::npos) return true;
        }
        return false;
      },
      60s));
  script.steps.push_back(ServerStep::output_transcription("Good question."));
  script.steps.push_back(ServerStep::turn_complete());
  live().add_connection(std::move(script));

  LaunchOptions options;
  options.env.emplace_back("VOXANTRA_TEST_SAVE_PATH", saved);
  ASSERT_TRUE(launch(options));
  ASSERT_TRUE(wait_for_start_ready()) << log_text();
  record_events("audio-level");

  execute("document.querySelector('.start-btn').click();");
  ASSERT_TRUE(wait_for_engine_state("Streaming", 60)) << json::write_compact(json::Value(events_seen("engine-state")));
  EXPECT_TRUE(wait_for("document.querySelector('.waveform-bar') && !document.querySelector('.mic-selector')", 10));

  // The tutor's words: a typeset formula and a painted figure.
  EXPECT_TRUE(wait_for("document.querySelector('.history-text-scroll .katex')", 60)) << log_text();
  EXPECT_TRUE(
      wait_for("[...document.querySelectorAll('.history-text-scroll canvas.figure-canvas')].some((c) => {"
               "  if (!c.width) return false; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
               "  for (let i = 3; i < d.length; i += 4) if (d[i]) return true; return false; })",
               30));
  // The meters move: the microphone (the test run's sine source) gives levels above zero once the sound server
  // delivers its first blocks (on a busy machine a second or more after the stream opens).
  EXPECT_TRUE(wait_for("((window.__voxTestEvents || {})['audio-level'] || []).some((l) => l && l.input > 0)", 20))
      << log_text();

  // A typed line reaches the model.
  execute(
      "const field = document.querySelector('.model-text-input');"
      "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(field, 'Why pi?');"
      "field.dispatchEvent(new Event('input', {bubbles: true}));");
  EXPECT_TRUE(wait_for("!document.querySelector('.model-text-send').disabled", 10));
  execute("document.querySelector('.model-text-send').click();");
  EXPECT_TRUE(live().wait_for(
      [](const auto& c) {
        if (c.empty()) return false;
        for (const std::string& t : c[0].texts) {
          if (t.find("Why pi?") != std::string::npos) return true;
        }
        return false;
      },
      30s))
      << (live().connections().empty() ? std::string("no connection") : joined(live().connections()[0].texts));
  EXPECT_TRUE(wait_for("document.querySelector('.model-text-input').value === ''", 10));
  EXPECT_TRUE(wait_for("/Good question/.test(document.querySelector('.history-text-scroll').textContent)", 30));

  // Space, with the focus on no field, cuts the tutor's speech.
  execute("document.activeElement && document.activeElement.blur();");
  press_space();
  EXPECT_TRUE(wait_for("true", 1));
  EXPECT_NE(log_text().find("interrupt_speech fired via SPACE"), std::string::npos);

  // Stop: back to idle with the timer at zero and the microphone select back.
  execute("document.querySelector('.start-btn').click();");
  ASSERT_TRUE(wait_for_engine_state("Idle", 60));
  EXPECT_TRUE(
      wait_for("document.querySelector('.timer-value').textContent === '00:00' && "
               "document.querySelector('.mic-selector')",
               10));

  // Save writes the lesson to the chosen file.
  execute("[...document.querySelectorAll('.app-footer .footer-btn')].find((b) => b.textContent === 'Save').click();");
  EXPECT_TRUE(wait_for("/Saved/.test(document.querySelector('.footer-status')?.textContent || '')", 30)) << log_text();
  std::ifstream in(saved);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_NE(file.str().find("The area is"), std::string::npos) << saved;
  EXPECT_NE(file.str().find("Good question"), std::string::npos);

  // Close ends the application with exit code 0; the relay saw the session end.
  execute("document.querySelector('.titlebar-btn.close').click();");
  EXPECT_EQ(exit_code(30s), 0);
  EXPECT_GE(relay().disconnects().size(), 1u);
  fs::remove(saved);
}

}  // namespace
}  // namespace voxantra::testing
