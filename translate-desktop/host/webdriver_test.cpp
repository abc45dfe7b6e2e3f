// The shipped executable in automation mode, driven by WebKitWebDriver under the test services' Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "host/webdriver_client.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace webdriver;

using WebDriverSession = Session;

TEST_F(WebDriverSession, DrivesTheShippedWindow) {
  ASSERT_TRUE(start_app());
  const std::string& session = session_;

  EXPECT_EQ(json::write_compact(value_of(request("GET", session + "/title"))), "\"Voxantra\"");
  EXPECT_EQ(json::write_compact(value_of(request("GET", session + "/url"))), "\"voxantra://localhost/index.html\"");
  // Placed before it was shown: 20 px from the right edge of Xvfb's 1280 x 800 screen, at the top.
  json::Value rect = value_of(request("GET", session + "/window/rect"));
  EXPECT_EQ(json::write_compact(rect), R"({"x":774,"y":0,"width":486,"height":929})");

  json::Value call = json::object();
  call.add("script",
           "const done = arguments[0];"
           "window.__voxantra.invoke('get_engine_state').then(done, (e) => done('error ' + e));")
      .add("args", json::array());
  EXPECT_EQ(json::write_compact(value_of(request("POST", session + "/execute/async", json::write_compact(call)))),
            "\"Idle\"");

  json::Value shot = value_of(request("GET", session + "/screenshot"));
  ASSERT_TRUE(shot.is_string());
  auto png = base64::decode(shot.as_string());
  ASSERT_TRUE(png);
  fs::create_directories(VOX_ARTIFACT_DIR);
  std::ofstream(std::string(VOX_ARTIFACT_DIR) + "/webdriver_page.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  EXPECT_GT(png->size(), 100u);

  // Not below the minimum inner size.
  request("POST", session + "/window/rect", R"({"width":100,"height":100})");
  rect = value_of(request("GET", session + "/window/rect"));
  EXPECT_EQ(webdriver::member_text(rect, "width") + "x" + webdriver::member_text(rect, "height"), "360x600");

  // Ending the session closes the window, which ends the application.
  pid_t app = 0;
  for (pid_t child : children_of(driver_)) app = child;
  ASSERT_GT(app, 0);
  request("DELETE", session);
  session_.clear();
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(app) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;  // ended (perhaps not yet reaped)
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(gone);
}

// The Screenshot button's command as the page calls it: with no session running, the picture waits for the next.
TEST_F(WebDriverSession, ScreenshotFromThePageWaitsForTheNextSession) {
  ASSERT_TRUE(start_app());
  json::Value call = json::object();
  call.add("script",
           "const done = arguments[0];"
           "window.__voxantra.invoke('send_screen_shot').then(done, (e) => done('error ' + e));")
      .add("args", json::array());
  EXPECT_EQ(json::write_compact(value_of(request("POST", session_ + "/execute/async", json::write_compact(call)))),
            "\"queued\"");
}

// The renderers' in-engine checks (sanitiser corpus, measured boxes, KaTeX, painted figures), run inside the shipped
// page under its production policy. The script is the UI's test build; it never ships.
TEST_F(WebDriverSession, RendererChecksPassInThePage) {
  std::ifstream file(VOX_UI_RENDERER_CHECKS, std::ios::binary);
  ASSERT_TRUE(file) << "missing " << VOX_UI_RENDERER_CHECKS << " (scripts/ui.sh build writes it)";
  std::string checks((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(start_app());
  const std::string& session = session_;

  json::Value call = json::object();
  call.add("script", checks +
                         "\nconst done = arguments[arguments.length - 1];"
                         "window.__rendererChecks().then((r) => done(JSON.stringify(r)), (e) => done('error ' + e));")
      .add("args", json::array());
  json::Value answer = value_of(request("POST", session + "/execute/async", json::write_compact(call)));
  ASSERT_TRUE(answer.is_string()) << json::write_compact(answer);
  auto report = json::parse(answer.as_string());
  ASSERT_TRUE(report) << answer.as_string();
  const json::Value* failed = report->find("failed");
  const json::Value* summary = report->find("summary");
  ASSERT_TRUE(failed && summary && summary->is_string()) << answer.as_string();
  std::printf("renderer checks: %s\n", summary->as_string().c_str());
  EXPECT_EQ(json::write_compact(*failed), "0") << json::write_compact(*report);
}

}  // namespace
}  // namespace voxantra
