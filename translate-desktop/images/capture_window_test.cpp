// The Capture button as a learner presses it in the shipped application: the region comes from the desktop's tool
// (the in-tree stand-in through VOXANTRA_SNIP_TOOL) or from the screenshot portal (a stand-in on the app's session
// bus), waits for the next session when none runs, and reaches the live model as a JPEG with the snip prompt.
#include <unistd.h>

#include <filesystem>

// First: its test base names ::testing through a namespace that ours would shadow.
#include "testing/app_under_test.h"

#include "base/base64.h"
#include "images/image_decoder.h"
#include "images/image_prompts.h"
#include "images/testing/fake_screenshot_portal.h"

namespace voxantra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTool = VOX_FAKE_SNIP_TOOL;
constexpr const char* kCaptureButton =
    "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Capture')";

class CaptureInWindow : public AppUnderTest {
 protected:
  bool press_capture() {
    if (!wait_for(std::string(kCaptureButton) + " !== undefined", 60)) return false;
    execute(std::string(kCaptureButton) + ".click();");
    return true;
  }
  // The capture box's text once it holds `expected` (or what it held at the limit).
  std::string capture_box_once(const std::string& expected, int timeout_s = 30) {
    wait_for("(document.querySelector('.capture-status')?.textContent ?? '').includes('" + expected + "')", timeout_s);
    const auto text = execute("return document.querySelector('.capture-status')?.textContent ?? '';");
    return text.is_string() ? text.as_string() : std::string();
  }
};

// The region the stand-in tool draws: 100 × 60 of one red.
void expect_the_tools_region(const RecordedImage& image) {
  EXPECT_EQ(image.mime_type, "image/jpeg");
  auto bytes = base64::decode(image.data);
  ASSERT_TRUE(bytes.ok());
  auto picture = decode_image(*bytes, ImageFormat::Jpeg);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture->width, 100u);
  EXPECT_EQ(picture->height, 60u);
  const std::uint8_t* middle = picture->pixels.data() + (30u * 100u + 50u) * 4u;
  EXPECT_NEAR(middle[0], 200, 12);
  EXPECT_NEAR(middle[1], 30, 12);
  EXPECT_NEAR(middle[2], 30, 12);
}

TEST_F(CaptureInWindow, ARegionWaitsForTheSessionThenReachesTheModel) {
  live().add_connection(greeting_script());
  LaunchOptions options;
  options.env = {{"VOXANTRA_SNIP_TOOL", kTool + " png %f"}};
  ASSERT_TRUE(launch(options));
  ASSERT_TRUE(press_capture());
  EXPECT_NE(capture_box_once("waiting").find("waiting"), std::string::npos) << log_text();

  // Start: the waiting region goes first to the live model.
  ASSERT_TRUE(wait_for("document.querySelector('.start-btn') && !document.querySelector('.start-btn').disabled", 60));
  execute("document.querySelector('.start-btn').click();");
  auto snips = [](const RecordedConnection& c) {
    std::vector<RecordedImage> out;
    for (const auto& image : c.images) {
      if (image.text == std::string(SNIP_PROMPT)) out.push_back(image);
    }
    return out;
  };
  ASSERT_TRUE(live().wait_for([&](const auto& c) { return !c.empty() && snips(c[0]).size() == 1; }, 60s)) << log_text();
  // Pressed again during the session, the next region is sent at once.
  ASSERT_TRUE(wait_for_engine_state("Streaming", 60));
  ASSERT_TRUE(wait_for("!(document.querySelector('.capture-status')?.textContent ?? '').includes('⏳')", 30));
  std::this_thread::sleep_for(1700ms);  // the button's cool-down after a capture
  ASSERT_TRUE(press_capture());
  ASSERT_TRUE(live().wait_for([&](const auto& c) { return !c.empty() && snips(c[0]).size() == 2; }, 60s)) << log_text();
  for (const auto& image : snips(live().connections()[0])) expect_the_tools_region(image);
  execute("document.querySelector('.start-btn').click();");
  EXPECT_TRUE(wait_for_engine_state("Idle", 60));
}

TEST_F(CaptureInWindow, ThroughTheDesktopsScreenshotPortal) {
  ASSERT_TRUE(launch());
  // The stand-in portal joins the app's own session bus; its picture is a file the desktop saved.
  const fs::path picture = fs::path(folder()) / "Screenshot.png";
  auto writer = ChildProcess::start({kTool, "png", picture.string()});
  ASSERT_TRUE(writer);
  writer->wait_exit();
  const std::string bus = "unix:path=" + folder() + "/run/bus";
  {
    FakeScreenshotPortal portal(bus, FakeScreenshotPortal::Mode::Picture, "file://" + picture.string());
    ASSERT_TRUE(portal.ready());
    ASSERT_TRUE(press_capture());
    EXPECT_NE(capture_box_once("waiting").find("waiting"), std::string::npos) << log_text();
    ASSERT_EQ(portal.calls().size(), 1u);
    EXPECT_TRUE(portal.calls()[0].interactive);
  }
  std::this_thread::sleep_for(1700ms);  // the button's cool-down
  {
    FakeScreenshotPortal portal(bus, FakeScreenshotPortal::Mode::Cancel);
    ASSERT_TRUE(portal.ready());
    ASSERT_TRUE(press_capture());
    // Escape in the picker: the box no longer waits and shows no error.
    EXPECT_TRUE(
        wait_for("(() => { const t = document.querySelector('.capture-status')?.textContent ?? '';"
                 " return !t.includes('waiting') && !t.includes('⏳') && !t.includes('Failed'); })()",
                 30))
        << capture_box_once("");
    EXPECT_EQ(portal.calls().size(), 1u);
  }
  EXPECT_NE(log_text().find("[SNIP] Opening region capture: xdg-desktop-portal"), std::string::npos);
}

}  // namespace
}  // namespace voxantra::testing
