// The whole way under a real compositor: a headless weston shows a native Wayland window of one colour; the app,
// started in that Wayland session, takes the screenshot through the desktop's portal (a stand-in that asks weston
// for its picture), and the window's pixels arrive on the running live session's image channel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/base64.h"
#include "capture/testing/child_process.h"
#include "commands/router_test_support.h"
#include "images/image_decoder.h"
#include "images/image_prompts.h"
#include "images/testing/fake_screenshot_portal.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr const char* kSocket = "vox-wayland";

class RecordingSender final : public ChannelSender<SharedImage> {
 public:
  bool try_send(SharedImage value) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(value));
    return true;
  }
  std::vector<SharedImage> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<SharedImage> sent_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// weston's own picture of its output, written by its screenshooter into `dir`; the URI of the file, or empty.
std::string weston_picture(const fs::path& dir) {
  auto shooter = ChildProcess::start({"/usr/bin/env", "-C", dir.string(), "XDG_RUNTIME_DIR=" + dir.string(),
                                      std::string("WAYLAND_DISPLAY=") + kSocket, "/usr/bin/weston-screenshooter"});
  if (!shooter || shooter->wait_exit() != 0) return {};
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("wayland-screenshot-", 0) == 0) return "file://" + entry.path().string();
  }
  return {};
}

bool centre_is(const SharedImage& image, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto jpeg = base64::decode(image.base64_jpeg);
  if (!jpeg.ok()) return false;
  auto picture = decode_image(*jpeg, ImageFormat::Jpeg);
  if (!picture.ok()) return false;
  const std::uint8_t* px = picture->pixels.data() +
                           (static_cast<std::size_t>(picture->height / 2) * picture->width + picture->width / 2) * 4;
  auto near = [](int got, int want) { return std::abs(got - want) <= 12; };
  return near(px[0], r) && near(px[1], g) && near(px[2], b);
}

TEST(WaylandScreen, ANativeWindowsPixelsReachTheModelsImageChannel) {
  for (const char* program : {"/usr/bin/weston", "/usr/bin/weston-screenshooter", "/usr/bin/dbus-daemon"}) {
    if (!fs::exists(program)) GTEST_SKIP() << "no " << program;
  }
  char pattern[] = "/tmp/vox-weston-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  ::chmod(dir.c_str(), 0700);
  {
    // The screenshooter answers only a compositor started with --debug; the pixman renderer draws real pixels.
    auto weston =
        ChildProcess::start({"/usr/bin/env", "XDG_RUNTIME_DIR=" + dir.string(), "/usr/bin/weston",
                             "--backend=headless-backend.so", "--use-pixman", std::string("--socket=") + kSocket,
                             "--idle-time=0", "--debug", "--width=640", "--height=480"});
    ASSERT_TRUE(weston);
    for (int i = 0; i < 400 && !fs::exists(dir / kSocket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(dir / kSocket)) << "weston did not start";
    auto window = ChildProcess::start({"/usr/bin/env", "XDG_RUNTIME_DIR=" + dir.string(),
                                       std::string("WAYLAND_DISPLAY=") + kSocket, "GDK_BACKEND=wayland",
                                       WAYLAND_WINDOW_FIXTURE, "3366cc"});
    ASSERT_TRUE(window);
    ASSERT_EQ(window->read_line(), std::optional<std::string>("ready"));

    auto bus = testing::PrivateSessionBus::start();
    ASSERT_TRUE(bus);
    const ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", bus->address());
    testing::FakeScreenshotPortal portal(bus->address(), testing::FakeScreenshotPortal::Mode::Picture);
    ASSERT_TRUE(portal.ready());
    portal.take_pictures_with([dir] { return weston_picture(dir); });

    // The app as it starts in this session: it settles on the portal from the environment.
    const ScopedEnv wayland("WAYLAND_DISPLAY", kSocket);
    App app = testing::make_test_app();
    auto sender = std::make_shared<RecordingSender>();
    app.state.image_sender.set(sender);
    bool seen = false;
    // The compositor may show the window a frame after the client has drawn it: ask again until it does.
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
      testing::Answers answers;
      ASSERT_TRUE(invoke_handler(app, Invocation{"send_screen_shot", json::object(), false}, answers.responder()));
      ASSERT_TRUE(answers.wait());
      ASSERT_TRUE(answers.first().ok()) << answers.first().error();
      EXPECT_EQ(json::write_compact(answers.first().value()), "\"sent\"");
      const auto sent = sender->sent();
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back().prompt, std::string(SCREEN_PROMPT));
      seen = centre_is(sent.back(), 0x33, 0x66, 0xcc);
      if (!seen) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(seen) << "the Wayland window is not in the picture the model got";
    // weston's file lay in a temporary place: it is gone once read.
    for (const auto& entry : fs::directory_iterator(dir)) {
      EXPECT_NE(entry.path().filename().string().rfind("wayland-screenshot-", 0), 0u) << entry.path();
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace voxantra
