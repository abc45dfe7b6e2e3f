// The frameless window as a desktop user handles it, in the shipped application on an X server of the test's own
// under a real window manager (Debian's openbox): the title bar outside its controls moves the window, a double
// click on it maximises and restores, and the band along every side and corner resizes the window with that edge's
// cursor. The pointer is the X server's own (XTest), and the window's place and size are read from the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json_writer.h"
#include "testing/app_under_test.h"

// Xlib after gtest: its macros (None, Bool) break gtest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

extern char** environ;

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kWindowManager = "/usr/bin/openbox";
constexpr const char* kXServer = "/usr/bin/Xvfb";
constexpr auto kWait = 30s;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

std::string text(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

// Starts a program with `env` over this process's environment and its output in `log`; it inherits this process's
// open descriptors (the X server its -displayfd pipe). Answers its pid (0 when it did not start).
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // This process's environment without the variables `env` sets (the first of a name is the one read).
  std::vector<std::string> vars = env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& v : env)
      replaced = replaced || entry.substr(0, entry.find('=') + 1) == v.substr(0, v.find('=') + 1);
    if (!replaced) vars.emplace_back(entry);
  }
  std::vector<char*> envp;
  envp.reserve(vars.size() + 1);
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : 0;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
  if (::waitpid(pid, nullptr, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = 0;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

class FramedWindow : public AppUnderTest {
 protected:
  void SetUp() override {
    AppUnderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (::access(kWindowManager, X_OK) != 0) GTEST_SKIP() << "no window manager (Debian package openbox)";
    ASSERT_TRUE(start_display());
  }

  void TearDown() override {
    AppUnderTest::TearDown();
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    stop(window_manager_);
    stop(x_server_);
  }

  // An X server of this test's own (the shared one has no window manager, and other tests rely on that), then the
  // window manager on it; true once the manager has announced itself on the root window.
  bool start_display() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    x_server_ =
        spawn({kXServer, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
              folder() + "/xvfb.log");
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (x_server_ == 0 || number.empty()) {
      ADD_FAILURE() << "the test's own X server did not start";
      return false;
    }
    display_name_ = ":" + number;
    display_ = XOpenDisplay(display_name_.c_str());
    if (!display_) {
      ADD_FAILURE() << "cannot open " << display_name_;
      return false;
    }
    window_manager_ = spawn({kWindowManager, "--sm-disable"},
                            {"DISPLAY=" + display_name_, "HOME=" + folder(), "XDG_CONFIG_HOME=" + folder() + "/wm",
                             "XDG_CACHE_HOME=" + folder() + "/wm"},
                            folder() + "/openbox.log");
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    if (!wait_until([&] { return window_property(DefaultRootWindow(display_), check, XA_WINDOW).size() == 1; })) {
      ADD_FAILURE() << "the window manager did not come up on " << display_name_;
      return false;
    }
    return true;
  }

  // Starts the application on this display, gives its window room on the screen and waits for its interface.
  void open_window() {
    LaunchOptions options;
    options.env.emplace_back("DISPLAY", display_name_);
    ASSERT_TRUE(launch(options));
    ASSERT_TRUE(wait_for("document.querySelector('.titlebar') && document.querySelector('.start-btn')", 60));
    ASSERT_TRUE(wait_until([&] { return (window_ = client_window()) != 0; })) << "no managed window of the app";
    ASSERT_NO_FATAL_FAILURE(place());
  }

  // Puts the window where every pull of these tests keeps clear of the screen's sides (the window manager holds a
  // window back at a side it comes near).
  void place() {
    // Asked of the window manager, as a pager does; a pull just let go may still be ending there, which then keeps
    // its own size: ask again.
    bool placed = false;
    for (int attempt = 0; attempt < 5 && !placed; ++attempt) {
      XMoveResizeWindow(display_, window_, 300, 60, 486, 620);
      XSync(display_, False);
      placed = wait_until(
          [&] {
            const Rect r = rect();
            return r.x == 300 && r.y == 60 && r.width == 486 && r.height == 620;
          },
          5s);
    }
    ASSERT_TRUE(placed) << text(rect());
    ASSERT_TRUE(wait_for("innerWidth === 486 && innerHeight === 620", 10));
  }

  // The whole screen, window manager and all, kept for a look in build/test-artifacts.
  void screenshot(const std::string& name) {
    fs::create_directories(VOX_ARTIFACT_DIR);
    const std::string command = "import -display " + display_name_ + " -window root '" +
                                (fs::path(VOX_ARTIFACT_DIR) / ("window-frame-" + name + ".png")).string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::printf("no screenshot %s (ImageMagick's import)\n", name.c_str());
  }

  std::vector<unsigned long> window_property(Window w, Atom name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, w, name, 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  }

  // The window the manager lists for the application's process.
  Window client_window() {
    const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    const Atom pid = XInternAtom(display_, "_NET_WM_PID", False);
    for (unsigned long w : window_property(DefaultRootWindow(display_), list, XA_WINDOW)) {
      const auto owner = window_property(w, pid, XA_CARDINAL);
      if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == app_pid()) return w;
    }
    return 0;
  }

  // Where the window's content is on the screen, and its size.
  Rect rect() {
    XWindowAttributes a{};
    if (!window_ || !XGetWindowAttributes(display_, window_, &a)) return {};
    Window child = 0;
    Rect r{0, 0, a.width, a.height};
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &r.x, &r.y, &child);
    return r;
  }

  bool maximized() {
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom vert = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horz = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    bool v = false, h = false;
    for (unsigned long a : window_property(window_, state, XA_ATOM)) {
      v = v || a == vert;
      h = h || a == horz;
    }
    return v && h;
  }

  // The name of the pointer's cursor right now, as the X server has it.
  std::string cursor_name() {
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (!image) return {};
    std::string name = image->name ? image->name : "";
    XFree(image);
    return name;
  }

  void move_to(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void click() {
    button(true);
    button(false);
  }

  // Presses at (x, y) on the screen and moves the pointer by (dx, dy), again and again by a pixel to and fro (the
  // application and the window manager take the drag over asynchronously), until `arrived` holds for the window's
  // rectangle; then lets go. False when it never did.
  bool drag(int x, int y, int dx, int dy, const std::function<bool(const Rect&)>& arrived) {
    move_to(x, y);
    button(true);
    bool done = false;
    for (int i = 0; !done && i < 1500; ++i) {
      move_to(x + dx + (i % 2 == 0 ? 1 : -1), y + dy);
      move_to(x + dx, y + dy);
      done = wait_until([&] { return arrived(rect()); }, 20ms);
    }
    button(false);
    return done;
  }

  // A point of the title bar's empty stretch between the name and the volume, in window coordinates.
  std::pair<int, int> empty_title_point() {
    const json::Value r = execute(
        "const t = document.querySelector('.titlebar-title').getBoundingClientRect();"
        "const v = document.querySelector('.titlebar-volume').getBoundingClientRect();"
        "return [Math.round((t.right + v.left) / 2), Math.round(t.top + t.height / 2), v.left - t.right];");
    EXPECT_TRUE(r.is_array() && r.as_array().size() == 3) << json::write_compact(r);
    if (!r.is_array() || r.as_array().size() != 3) return {0, 0};
    EXPECT_GT(r.as_array()[2].as_double(), 40) << "the title bar has hardly an empty stretch";
    return {static_cast<int>(r.as_array()[0].as_double()), static_cast<int>(r.as_array()[1].as_double())};
  }

  std::pair<int, int> centre_of(const std::string& selector) {
    const json::Value r = execute("const b = document.querySelector('" + selector +
                                  "').getBoundingClientRect();"
                                  "return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];");
    if (!r.is_array() || r.as_array().size() != 2) return {0, 0};
    return {static_cast<int>(r.as_array()[0].as_double()), static_cast<int>(r.as_array()[1].as_double())};
  }

  Display* display_ = nullptr;
  std::string display_name_;
  pid_t x_server_ = 0;
  pid_t window_manager_ = 0;
  Window window_ = 0;
};

TEST_F(FramedWindow, TheWholeTitleBarButItsControlsMovesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(open_window());
  const auto [ex, ey] = empty_title_point();
  screenshot("placed");

  // The empty stretch of the title bar.
  Rect before = rect();
  EXPECT_TRUE(drag(before.x + ex, before.y + ey, -120, 70,
                   [&](const Rect& r) { return r.x == before.x - 120 && r.y == before.y + 70; }))
      << "from " << text(before) << " to " << text(rect());
  EXPECT_EQ(rect().width, before.width);
  EXPECT_EQ(rect().height, before.height);

  // The speaker beside the volume slider is no handle: pulling at it leaves the window where it is. The title's
  // name then moves it by exactly its own pull, which would not hold had the speaker moved it.
  before = rect();
  const auto [sx, sy] = centre_of(".titlebar-volume .volume-icon");
  move_to(before.x + sx, before.y + sy);
  button(true);
  for (int i = 0; i < 20; ++i) move_to(before.x + sx + 40 + i, before.y + sy + 30);
  button(false);
  const auto [tx, ty] = centre_of(".titlebar-title");
  EXPECT_TRUE(drag(before.x + tx, before.y + ty, 60, 40,
                   [&](const Rect& r) { return r.x == before.x + 60 && r.y == before.y + 40; }))
      << "from " << text(before) << " to " << text(rect());
}

TEST_F(FramedWindow, ADoubleClickOnTheTitleBarMaximisesAndAnotherRestores) {
  ASSERT_NO_FATAL_FAILURE(open_window());
  const std::pair<int, int> spot = empty_title_point();
  const int ex = spot.first;
  const int ey = spot.second;
  const Rect before = rect();
  execute("window.__presses = []; document.addEventListener('mousedown', (e) => __presses.push(e.detail), true);");

  // Double clicks on the empty stretch, each on a spot of its own (clicks on one spot soon after count on as the
  // third and fourth of one series); one that the busy page takes as two single clicks is tried again.
  auto double_click_until = [&](const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const Rect now = rect();
      move_to(now.x + ex + 30 * attempt, now.y + ey);
      click();
      click();
      if (wait_until(done, 10s)) return true;
    }
    return false;
  };
  ASSERT_TRUE(double_click_until([&] { return maximized() && rect().width == 1280 && rect().height == 800; }))
      << text(rect()) << " presses " << json::write_compact(execute("return window.__presses;"));
  ASSERT_TRUE(wait_for("innerWidth === 1280", 10));
  screenshot("maximised");

  EXPECT_TRUE(double_click_until([&] {
    const Rect r = rect();
    return !maximized() && r.x == before.x && r.y == before.y && r.width == before.width && r.height == before.height;
  })) << text(rect())
      << " presses " << json::write_compact(execute("return window.__presses;"));
}

struct EdgeCase {
  const char* cursor;
  double fx, fy;  // where on the window, as fractions of its size
  int ix, iy;     // plus this many pixels (negative: from the far side)
  int dx, dy;     // the pull
  int grow_w, grow_h, move_x, move_y;
};

TEST_F(FramedWindow, EverySideAndCornerResizesTheWindowWithItsCursor) {
  ASSERT_NO_FATAL_FAILURE(open_window());
  const EdgeCase cases[] = {
      {"e-resize", 1, 0.5, -2, 0, 60, 0, 60, 0, 0, 0},      {"w-resize", 0, 0.5, 1, 0, -50, 0, 50, 0, -50, 0},
      {"s-resize", 0.5, 1, 0, -2, 0, 40, 0, 40, 0, 0},      {"n-resize", 0.5, 0, 0, 1, 0, -30, 0, 30, 0, -30},
      {"se-resize", 1, 1, -2, -2, 30, 30, 30, 30, 0, 0},    {"nw-resize", 0, 0, 2, 2, -20, -20, 20, 20, -20, -20},
      {"ne-resize", 1, 0, -10, 2, 25, -25, 25, 25, 0, -25}, {"sw-resize", 0, 1, 2, -10, -25, 25, 25, 25, -25, 0},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.cursor);
    ASSERT_NO_FATAL_FAILURE(place());
    const Rect before = rect();
    const int x = before.x + static_cast<int>(c.fx * before.width) + c.ix;
    const int y = before.y + static_cast<int>(c.fy * before.height) + c.iy;
    // The pointer over the band shows the edge's cursor.
    move_to(x - 1, y);
    move_to(x, y);
    EXPECT_TRUE(wait_until([&] { return cursor_name() == c.cursor; }, 10s)) << cursor_name();
    EXPECT_TRUE(drag(x, y, c.dx, c.dy,
                     [&](const Rect& r) {
                       return r.width == before.width + c.grow_w && r.height == before.height + c.grow_h &&
                              r.x == before.x + c.move_x && r.y == before.y + c.move_y;
                     }))
        << "from " << text(before) << " to " << text(rect());
  }

  // Inside the band the page's own cursor is back (the title bar's "move").
  const Rect now = rect();
  const auto [ex, ey] = empty_title_point();
  move_to(now.x + ex, now.y + ey);
  EXPECT_TRUE(wait_until([&] { return cursor_name() != "" && cursor_name().find("resize") == std::string::npos; }))
      << cursor_name();

  // Not below the smallest size: the right side pulled far to the left stops at 360 pixels.
  const Rect wide = rect();
  EXPECT_TRUE(drag(wide.x + wide.width - 2, wide.y + wide.height / 2, -400, 0,
                   [&](const Rect& r) { return r.width == 360 && r.x == wide.x; }))
      << "from " << text(wide) << " to " << text(rect());
}

}  // namespace
}  // namespace voxantra::testing
