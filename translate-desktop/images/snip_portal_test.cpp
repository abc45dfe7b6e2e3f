// The Capture button through the desktop's screenshot portal: a stand-in portal on a bus of the test's own.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/router_test_support.h"
#include "images/image_prompts.h"
#include "images/screen_capture_service.h"
#include "images/snip_portal.h"
#include "images/snip_tool.h"
#include "images/testing/fake_screenshot_portal.h"
#include "images/testing/private_desktop.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeScreenshotPortal;
using testing::PrivateSessionBus;
using Mode = FakeScreenshotPortal::Mode;

const std::string kTool = VOX_FAKE_SNIP_TOOL;

// Sets a variable for the scope, restoring what was there.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer hold once the variable is changed. A `value` of nullopt unsets the variable instead
  // of making it empty.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty `old_` means the variable was not set before, so it is unset again; a variable that
  // was set but empty comes back as empty.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The pointer is kept, not the text, so the name has to outlive the object; the tests pass
  // string literals.
  const char* name_;
  std::optional<std::string> old_;
};

class PortalSnip : public testing::RouterTest {
 protected:
  // The bus has to run before its address can go into the environment. A skip here leaves the rest
  // of the fixture unset, and the test body does not run.
  void SetUp() override {
    app.services->set_service(Service::ScreenCapture, make_screen_capture_service());
    dir_ = fs::temp_directory_path() / ("vox-portal-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "bin");
    bus_ = PrivateSessionBus::start();
    if (!bus_) GTEST_SKIP() << "no dbus-daemon for a private bus";
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    path_env_.emplace("PATH", (dir_ / "bin").string());  // no region tool unless a test puts one there
    tool_env_.emplace("VOXANTRA_SNIP_TOOL", std::nullopt);
    picture_ = write_with_fake_tool("png", "region.png");
    garbage_ = write_with_fake_tool("garbage", "garbage.png");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Waits for the tool to exit, so the file is complete before a portal offers its path to the
  // client.
  fs::path write_with_fake_tool(const std::string& mode, const std::string& name) {
    fs::path file = dir_ / name;
    auto child = testing::ChildProcess::start({kTool, mode, file.string()});
    EXPECT_TRUE(child.has_value());
    if (child) child->wait_exit();
    return file;
  }
  // Takes the starting look of the desktop, once its clipboard is known to hold the expected text.
  // The tests compare later looks with `before_`.
  void start_desktop() {
    desktop_ = testing::PrivateDesktop::start(CAPTURE_WINDOW_FIXTURE);
    ASSERT_TRUE(desktop_) << "no private X server with the learner's windows";
    auto look = desktop_->look();
    ASSERT_TRUE(look && look->clipboard_text == testing::PrivateDesktop::kClipboardText);
    before_ = *look;
  }
  static std::string uri_of(const fs::path& file) { return "file://" + file.string(); }

  fs::path dir_;
  // Members are destroyed in reverse order, so the environment is restored before the bus it
  // points to goes away.
  std::unique_ptr<PrivateSessionBus> bus_;
  std::optional<ScopedEnv> bus_env_, path_env_, tool_env_;
  std::unique_ptr<testing::PrivateDesktop> desktop_;
  testing::DesktopLook before_;
  fs::path picture_, garbage_;
};

TEST_F(PortalSnip, AnswersByWhatThePortalGives) {
  start_desktop();
  // This pipe has no writer, so a plain blocking open for reading would hang the capture.
  const fs::path fifo = dir_ / "fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    Mode mode;
    std::string uri;
    std::string answer;
  };
  // An answer without a usable picture counts as a cancel: codes 1 and 2, no uri, a uri that is
  // not a file, a missing file, a pipe. A file with undecodable bytes is an error. So is a
  // refusal, since the PATH of this fixture holds no region tool to fall back on.
  for (const Case& c : std::vector<Case>{
           {Mode::Picture, uri_of(picture_), "\"queued\""},
           {Mode::Picture, uri_of(garbage_), "error: Failed to decode captured image"},
           {Mode::Cancel, "", "\"cancelled\""},
           {Mode::Other, "", "\"cancelled\""},
           {Mode::Picture, "", "\"cancelled\""},
           {Mode::Picture, "https://127.0.0.1:1/region.png", "\"cancelled\""},
           {Mode::Picture, uri_of(dir_ / "missing.png"), "\"cancelled\""},
           {Mode::Picture, uri_of(fifo), "\"cancelled\""},  // never waits on a pipe
           {Mode::Refuse, "", "error: Failed to open snipping tool: " + std::string(kNoSnipToolText)},
       }) {
    SCOPED_TRACE(c.uri + " mode " + std::to_string(static_cast<int>(c.mode)));
    // Each case gets a portal of its own. The one before it has closed its connection by then,
    // which gives the well-known name back to the bus for the next to claim.
    FakeScreenshotPortal portal(bus_->address(), c.mode, c.uri);
    ASSERT_TRUE(portal.ready());
    // Cleared for each case, so a picture queued by an earlier one cannot pass for this one's.
    app.state.pending_capture.set(std::nullopt);
    EXPECT_EQ(invoke_text("capture_with_snipping_tool"), c.answer);
    EXPECT_EQ(desktop_->changes_since(before_), "");  // the learner's clipboard and windows
    const auto calls = portal.calls();
    if (c.mode == Mode::Refuse) continue;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].interactive);
    EXPECT_FALSE(calls[0].token.empty());
    if (c.answer == "\"queued\"") {
      auto pending = app.state.pending_capture.get();
      ASSERT_TRUE(pending.has_value());
      EXPECT_EQ(pending->prompt, std::string(SNIP_PROMPT));
      EXPECT_TRUE(pending->clear_previous);
    }
  }
  // The portal's file is the desktop's to keep.
  EXPECT_TRUE(fs::exists(picture_));
}

TEST_F(PortalSnip, APortalThatCannotTakeScreenshotsFallsBackToARegionTool) {
  fs::copy_file(kTool, dir_ / "bin" / "maim");
  fs::permissions(dir_ / "bin" / "maim", fs::perms::owner_all);
  // A refusing portal still owns its name on the bus, so it is picked first. The capture succeeds
  // only because the refusal leads on to the `maim` placed on the PATH.
  FakeScreenshotPortal portal(bus_->address(), Mode::Refuse);
  ASSERT_TRUE(portal.ready());
  EXPECT_EQ(invoke_text("capture_with_snipping_tool"), "\"queued\"");
}

TEST_F(PortalSnip, ThePortalComesFirstWhenItIsOnTheBus) {
  fs::copy_file(kTool, dir_ / "bin" / "maim");
  fs::permissions(dir_ / "bin" / "maim", fs::perms::owner_all);
  EXPECT_FALSE(screenshot_portal_on_bus());
  EXPECT_EQ(find_snip_tool()->name, "maim");
  {
    FakeScreenshotPortal portal(bus_->address(), Mode::Cancel);
    ASSERT_TRUE(portal.ready());
    EXPECT_TRUE(screenshot_portal_on_bus());
    auto chosen = find_snip_tool();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(chosen->portal);
    EXPECT_EQ(chosen->name, kScreenshotPortalName);
    // With the portal left out, the search goes on to the PATH although the portal is still on the
    // bus.
    EXPECT_EQ(find_snip_tool(false)->name, "maim");
    // The setting still wins.
    ScopedEnv setting("VOXANTRA_SNIP_TOOL", kTool + " png");
    // The command holds a slash, so it is taken as it stands and not looked up on the PATH. The
    // variable is unset again at the end of the block.
    EXPECT_FALSE(find_snip_tool()->portal);
  }
  // The portal was destroyed with the block and its name went with it, so the choice is back to
  // the program on the PATH.
  EXPECT_EQ(find_snip_tool()->name, "maim");
}

TEST_F(PortalSnip, APickerLeftOpenIsClosedAtTheLimit) {
  // Silent mode hands out a request handle but sends no Response, like a picker the learner leaves
  // open.
  FakeScreenshotPortal portal(bus_->address(), Mode::Silent);
  ASSERT_TRUE(portal.ready());
  SnipLimits limits;
  limits.time_limit = 300ms;
  auto out = run_portal_screenshot(limits);
  // Running out of time is a result with an empty picture, not an error, so it does not read as a
  // portal that could not be asked.
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(out->png.empty());
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Close has to reach the very handle the portal returned, and just once.
  EXPECT_EQ(portal.closed_requests(), std::vector<std::string>{calls[0].handle});
}

TEST_F(PortalSnip, WithoutABusThePortalIsNotAsked) {
  // The address is well formed but nothing listens at that path, so connecting fails. That must be
  // an error and not an empty picture, because the error is what lets a caller try a region tool.
  ScopedEnv gone("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
  EXPECT_FALSE(screenshot_portal_on_bus());
  EXPECT_FALSE(run_portal_screenshot().ok());
}

TEST(SessionBusAddress, TheRuntimeSocketWhenNoAddressIsSet) {
  const fs::path runtime = fs::temp_directory_path() / ("vox-runtime-" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.string());
  // The runtime folder exists but holds no `bus` socket, so the folder alone must not produce an
  // address.
  EXPECT_FALSE(session_bus_address().has_value());  // no socket there: no bus, and none is started
  fs::remove_all(runtime);
}

}  // namespace
}  // namespace voxantra
