// Screen capture against private X servers (Xvfb), with small solid-colour test windows placed where a test needs
// them. No window manager runs: windows sit exactly where they ask to be.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool, Status) would rename its declarations.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include "capture/screen_capture.h"

#include <climits>
#include <filesystem>

#include "capture/exclude_own_window.h"
#include "capture/own_windows.h"
#include "capture/testing/child_process.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

struct Rgb {
  int r, g, b;
};

Rgb at(const Image& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance = 0) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class ScreenCapture : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto id : published_) withdraw_own_window(id);
    windows_.clear();
    server_.reset();
  }

  void start_server(const std::string& screen) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb for a private X server";
    auto server =
        ChildProcess::start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-br"});
    ASSERT_TRUE(server);
    server_.emplace(std::move(*server));
    const auto number = server_->read_line();
    ASSERT_TRUE(number && !number->empty());
    display_ = ":" + *number;
  }

  // A server on a display number far above the ones `-displayfd` hands out (it takes the lowest free one), so that
  // a server started again under the same name does not find it taken by another test's server meanwhile.
  void start_server_on_a_high_display(const std::string& screen) {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb for a private X server";
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::string name = std::string(":").append(std::to_string(400 + (getpid() + attempt * 37) % 500));
      auto server = ChildProcess::start(
          {"/usr/bin/Xvfb", name, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-br"});
      ASSERT_TRUE(server);
      const auto number = server->read_line();  // nothing when that display is taken: the server has ended
      if (number && !number->empty()) {
        server_.emplace(std::move(*server));
        display_ = name;
        return;
      }
    }
    FAIL() << "no free display between :400 and :899";
  }

  unsigned long window(std::vector<std::string> flags) {
    std::vector<std::string> argv = {CAPTURE_WINDOW_FIXTURE, "--display=" + display_};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto child = ChildProcess::start(argv);
    EXPECT_TRUE(child.has_value());
    if (!child) return 0;
    auto line = child->read_line();
    EXPECT_TRUE(line && line->rfind("ready ", 0) == 0);
    if (!line || line->rfind("ready ", 0) != 0) return 0;
    windows_.push_back(std::move(*child));
    return std::stoul(line->substr(6));
  }

  void publish(unsigned long id) {
    publish_own_window(id);
    published_.push_back(id);
  }

  Image capture(bool exclude = true) {
    auto img = capture_primary_screen(display_, exclude);
    EXPECT_TRUE(img.has_value());
    return img ? *img : Image{};
  }

  std::optional<ChildProcess> server_;
  std::string display_;
  std::vector<ChildProcess> windows_;
  std::vector<unsigned long> published_;
};

TEST_F(ScreenCapture, OwnWindowByIdIsBlackedOutExactly) {
  start_server("640x480x24");
  publish(window({"--geometry=300x200+100+50", "--color=ff0000"}));
  window({"--geometry=100x60+450+300", "--color=00ff00", "--title=Voxantra"});  // someone else's window

  const Image shown = capture(false);
  ASSERT_EQ(shown.width, 640u);
  ASSERT_EQ(shown.height, 480u);
  EXPECT_TRUE(near(at(shown, 100, 50), {255, 0, 0}));
  EXPECT_TRUE(near(at(shown, 399, 249), {255, 0, 0}));

  const Image blanked = capture(true);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{100, 50}, {399, 249}, {250, 150}}) {
    EXPECT_TRUE(near(at(blanked, x, y), {0, 0, 0})) << x << "," << y;
  }
  // The ring around the window is the desktop as it was.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{99, 50}, {400, 50}, {100, 49}, {100, 250}}) {
    EXPECT_TRUE(near(at(blanked, x, y), at(shown, x, y))) << x << "," << y;
  }
  EXPECT_TRUE(near(at(blanked, 500, 320), {0, 255, 0})) << "a window titled like ours is not ours";
}

TEST_F(ScreenCapture, TheGlobalFlagDecides) {
  start_server("320x240x24");
  publish(window({"--geometry=50x50+10+10", "--color=ff0000"}));
  exclude_own_window = false;
  auto kept = capture_primary_screen(display_);
  exclude_own_window = true;
  auto blanked = capture_primary_screen(display_);
  ASSERT_TRUE(kept && blanked);
  EXPECT_TRUE(near(at(*kept, 20, 20), {255, 0, 0}));
  EXPECT_TRUE(near(at(*blanked, 20, 20), {0, 0, 0}));
}

TEST_F(ScreenCapture, PanelsBecomeABlackBand) {
  start_server("320x240x24");
  window({"--type=dock", "--geometry=320x20+0+220", "--color=0000ff"});
  const Image img = capture(true);
  EXPECT_TRUE(near(at(img, 5, 230), {0, 0, 0}));
  EXPECT_TRUE(near(at(img, 5, 219), at(capture(false), 5, 219)));
  EXPECT_TRUE(near(at(capture(false), 5, 230), {0, 0, 255}));
}

// Two monitors side by side, the primary on the right: its pixels come back, and our window at root x 2000 is
// painted at x 80 of the picture.
// A picture the desktop's portal took (all white here) is laid over X11's view of the same desktop: our window is
// painted black where X11 has it, unless X11 lays the desktop out at another size (a scaled output).
TEST_F(ScreenCapture, APortalPictureIsBlankedWhereX11HasOurWindow) {
  start_server("640x480x24");
  publish(window({"--geometry=300x200+100+50", "--color=ff0000"}));
  auto white = [](std::uint32_t w, std::uint32_t h) {
    Image img = Image::blank(w, h, 4);
    std::fill(img.pixels.begin(), img.pixels.end(), 255);
    return img;
  };
  struct Case {
    std::uint32_t width, height;
    bool exclude;
    Rgb inside;
  };
  for (const Case& c : std::vector<Case>{
           {640, 480, true, {0, 0, 0}},
           {640, 480, false, {255, 255, 255}},
           {1280, 960, true, {255, 255, 255}},
       }) {
    const Image fitted = fit_to_primary_screen(white(c.width, c.height), c.exclude, display_);
    ASSERT_EQ(fitted.width, c.width);
    ASSERT_EQ(fitted.height, c.height);
    EXPECT_TRUE(near(at(fitted, 250, 150), c.inside)) << c.width << " " << c.exclude;
    EXPECT_TRUE(near(at(fitted, 20, 20), {255, 255, 255}));
  }
}

TEST_F(ScreenCapture, ThePrimaryMonitorOfTwo) {
  start_server("3840x1080x24");
  Display* d = XOpenDisplay(display_.c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  auto set_monitor = [&](const char* name, int x, bool primary) {
    XRRMonitorInfo m{};
    m.name = XInternAtom(d, name, False);
    m.primary = primary;
    m.x = x;
    m.y = 0;
    m.width = 1920;
    m.height = 1080;
    m.mwidth = 500;
    m.mheight = 300;
    XRRSetMonitor(d, root, &m);
  };
  set_monitor("LEFT", 0, false);
  set_monitor("RIGHT", 1920, true);
  XSync(d, False);  // the server keeps the monitors while this connection lasts

  window({"--geometry=100x100+100+100", "--color=00ff00"});  // on the left monitor
  publish(window({"--geometry=200x100+2000+300", "--color=ff0000"}));
  const Image shown = capture(false);
  ASSERT_EQ(shown.width, 1920u);
  ASSERT_EQ(shown.height, 1080u);
  EXPECT_TRUE(near(at(shown, 80, 300), {255, 0, 0}));
  EXPECT_FALSE(near(at(shown, 150, 150), {0, 255, 0}));
  const Image blanked = capture(true);
  EXPECT_TRUE(near(at(blanked, 80, 300), {0, 0, 0}));
  EXPECT_TRUE(near(at(blanked, 279, 399), {0, 0, 0}));
  EXPECT_TRUE(near(at(blanked, 280, 300), at(shown, 280, 300)));
  XCloseDisplay(d);
}

TEST_F(ScreenCapture, SixteenBitScreensKeepTheirColours) {
  start_server("320x240x16");
  window({"--geometry=40x40+10+10", "--color=ff8040"});
  window({"--geometry=40x40+60+10", "--color=20c0ff"});
  const Image img = capture(false);
  EXPECT_TRUE(near(at(img, 20, 20), {255, 0x80, 0x40}, 8));
  EXPECT_TRUE(near(at(img, 70, 20), {0x20, 0xc0, 255}, 8));
}

// Captures keep their connection between calls; a server that went away in between (and a new one under the same
// display name) must not take the process down with it.
TEST_F(ScreenCapture, ANewServerUnderTheSameNameIsReadAfresh) {
  start_server_on_a_high_display("320x240x24");
  if (HasFatalFailure() || IsSkipped()) return;
  window({"--geometry=50x50+0+0", "--color=ff0000"});
  EXPECT_TRUE(near(at(capture(false), 10, 10), {255, 0, 0}));
  const std::string name = display_;
  windows_.clear();
  server_.reset();
  auto again = ChildProcess::start({"/usr/bin/Xvfb", name, "-screen", "0", "200x100x24", "-nolisten", "tcp", "-br"});
  ASSERT_TRUE(again);
  server_.emplace(std::move(*again));
  std::optional<Image> img;
  for (int i = 0; i < 100 && !img; ++i) {  // until the new server accepts connections
    img = capture_primary_screen(name, false);
    if (!img) usleep(50'000);
  }
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, 200u);
  EXPECT_EQ(img->height, 100u);
}

TEST(PaintBlack, ClipsToThePicture) {
  struct Case {
    PixelRect r;
    int painted;
  };
  for (const Case& c : std::vector<Case>{{{-5, -5, 10, 10}, 25},
                                         {{8, 8, 10, 10}, 4},
                                         {{INT_MAX, 0, 10, 10}, 0},
                                         {{0, 0, INT64_MAX, INT64_MAX}, 100},
                                         {{INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX}, 0},
                                         {{-20, 0, 10, 10}, 0},
                                         {{2, 2, 0, 5}, 0},
                                         {{2, 2, -3, 5}, 0}}) {
    Image img = Image::blank(10, 10, 4);
    std::fill(img.pixels.begin(), img.pixels.end(), 255);
    paint_black(img, c.r);
    int black = 0;
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) black += img.pixels[i] == 0;
    EXPECT_EQ(black, c.painted) << c.r.x << "," << c.r.y << " " << c.r.width << "x" << c.r.height;
  }
}

}  // namespace
}  // namespace voxantra
