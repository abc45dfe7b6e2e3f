// The Capture button's command with a scripted stand-in for the desktop's region tool.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/router_test_support.h"
#include "images/image_prompts.h"
#include "images/screen_capture_service.h"
#include "images/snip_capture.h"
#include "images/snip_tool.h"
#include "images/testing/private_desktop.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stands in for a running session: it accepts each image and keeps them in order of arrival, so a
// test can count and inspect them.
class AcceptingSender final : public ChannelSender<SharedImage> {
 public:
  bool try_send(SharedImage value) override {
    sent.push_back(std::move(value));
    return true;
  }
  std::vector<SharedImage> sent;
};

class SnipCommand : public testing::RouterTest {
 protected:
  // The clipboard text and the window titles are checked before anything is captured. Without that
  // known start, a later "nothing changed" could also be true of a desktop that was never set up.
  void SetUp() override {
    app.services->set_service(Service::ScreenCapture, make_screen_capture_service());
    desktop_ = testing::PrivateDesktop::start(CAPTURE_WINDOW_FIXTURE);
    ASSERT_TRUE(desktop_) << "no private X server with the learner's windows";
    before_ = desktop_->look();
    ASSERT_TRUE(before_.has_value());
    ASSERT_EQ(before_->clipboard_text, testing::PrivateDesktop::kClipboardText);
    ASSERT_EQ(before_->shown_titles,
              (std::vector<std::string>{"Clipboard keeper", "Screen sketch notes", "snippets.cpp"}));
    dir_ = fs::temp_directory_path() / ("vox-snip-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  // snip() sets the variable for the whole process, so it is removed here before another test
  // looks for a tool.
  void TearDown() override {
    ::unsetenv("VOXANTRA_SNIP_TOOL");
    fs::remove_all(dir_);
  }
  // The command takes no tool argument; the tool reaches it through the environment, which is read
  // anew for each search.
  std::string snip(const std::string& tool_command) {
    ::setenv("VOXANTRA_SNIP_TOOL", tool_command.c_str(), 1);
    return invoke_text("capture_with_snipping_tool");
  }
  fs::path dir_;
  std::unique_ptr<testing::PrivateDesktop> desktop_;
  std::optional<testing::DesktopLook> before_;
};

const std::string kTool = VOX_FAKE_SNIP_TOOL;

TEST_F(SnipCommand, AnswersByWhatTheToolGives) {
  struct Case {
    std::string command;
    std::string answer;
  };
  // With "%f" the picture is read from the named file, without it from standard output. A tool
  // that fails or writes nothing counts as a cancel, bytes that do not decode are an error, and a
  // program that does not exist gives the system's own text for the failed start.
  for (const Case& c : std::vector<Case>{
           {kTool + " png %f", "\"queued\""},
           {kTool + " png", "\"queued\""},
           {kTool + " exit1 %f", "\"cancelled\""},
           {kTool + " empty", "\"cancelled\""},
           {kTool + " garbage", "error: Failed to decode captured image"},
           {kTool + " bomb %f", "error: Failed to decode captured image"},
           {"/nonexistent/region-tool %f", "error: Failed to open snipping tool: No such file or directory"},
       }) {
    app.state.pending_capture.set(std::nullopt);
    // The default time limit is 60 seconds, so an answer within 20 shows that the tool's own end
    // was noticed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(snip(c.command), c.answer) << c.command;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.command;  // a guard against waiting for the limit
    if (c.answer == "\"queued\"") {
      auto pending = app.state.pending_capture.get();
      ASSERT_TRUE(pending.has_value()) << c.command;
      EXPECT_EQ(pending->prompt, std::string(SNIP_PROMPT));
      EXPECT_TRUE(pending->clear_previous);
    }
    EXPECT_EQ(desktop_->changes_since(*before_), "") << c.command;  // the learner's clipboard and windows
  }
}

// With a sender in place the picture goes straight to the session, the answer is "sent" instead of
// "queued", and nothing is left pending.
TEST_F(SnipCommand, ARunningSessionGetsTheRegion) {
  auto sender = std::make_shared<AcceptingSender>();
  app.state.image_sender.set(sender);
  EXPECT_EQ(snip(kTool + " png %f"), "\"sent\"");
  ASSERT_EQ(sender->sent.size(), 1u);
  EXPECT_EQ(sender->sent[0].prompt, std::string(SNIP_PROMPT));
  EXPECT_FALSE(app.state.pending_capture.get().has_value());
}

TEST(SnipTool, AToolThatHangsIsEndedAndReaped) {
  const fs::path logdir = fs::temp_directory_path() / ("vox-snip-hang-" + std::to_string(::getpid()));
  fs::create_directories(logdir);
  ::setenv("FAKE_SNIP_LOG_DIR", logdir.c_str(), 1);
  SnipLimits limits;
  // The tool gets 300 ms to finish, then SIGTERM, then 200 ms more before SIGKILL, which keeps the
  // test short even if the tool ignores SIGTERM.
  limits.time_limit = 300ms;
  limits.kill_grace = 200ms;
  auto out = run_snip_tool(SnipTool{"fake", {kTool, "hang"}}, limits);
  ::unsetenv("FAKE_SNIP_LOG_DIR");
  // Ending a hung tool is still an ok result; the empty picture is what tells the caller that
  // nothing was captured.
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(out->png.empty());
  std::ifstream pidfile(logdir / "pid");
  pid_t pid = 0;
  pidfile >> pid;
  // A missing or empty pid file leaves 0 here. That must stop the test, because kill with pid 0
  // would address the test's own process group and succeed.
  ASSERT_GT(pid, 0);
  // Signal 0 only asks whether the process exists. A zombie still counts as existing, so -1 shows
  // that the tool was reaped as well as ended.
  EXPECT_EQ(::kill(pid, 0), -1) << "the tool still runs";
  fs::remove_all(logdir);
}

TEST(SnipTool, TheFileNameIsPutInsideAnArgumentToo) {
  auto out = run_snip_tool(SnipTool{"fake", {kTool, "png", "--file=%f"}}, SnipLimits{});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_GT(out->png.size(), 8u) << out->detail;
  // A PNG file starts with the byte 0x89 and the letters PNG. The hex escape ends at the P, which
  // is not a hex digit.
  EXPECT_EQ(std::string(out->png.begin(), out->png.begin() + 4), "\x89PNG");
}

TEST(SnipTool, DiscoveryOrder) {
  const fs::path bin = fs::temp_directory_path() / ("vox-snip-path-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  // The copy gets execute permission for its owner, without which the path search would pass over
  // it.
  auto install = [&](const char* name) {
    fs::copy_file(kTool, bin / name, fs::copy_options::overwrite_existing);
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  // This overload takes all it needs as arguments, and its portal flag defaults to false, so
  // neither the session bus nor the real PATH affects the outcome.
  EXPECT_FALSE(find_snip_tool(std::nullopt, bin.string()).has_value());
  // The tools are installed from the least preferred to the most, so each new one has to displace
  // the one found before it.
  install("maim");
  EXPECT_EQ(find_snip_tool(std::nullopt, bin.string())->name, "maim");
  install("flameshot");
  EXPECT_EQ(find_snip_tool(std::nullopt, "/nonexistent:" + bin.string())->name, "flameshot");
  install("gnome-screenshot");
  auto gnome = find_snip_tool(std::nullopt, bin.string());
  EXPECT_EQ(gnome->name, "gnome-screenshot");
  // The placeholder is still in the arguments at this stage; run_snip_tool puts the real file name
  // in when it starts the tool.
  EXPECT_EQ(gnome->argv, (std::vector<std::string>{(bin / "gnome-screenshot").string(), "-a", "-f", "%f"}));
  // The setting wins over everything on the path.
  auto chosen = find_snip_tool(std::string("maim -s --quiet"), bin.string());
  EXPECT_EQ(chosen->argv, (std::vector<std::string>{(bin / "maim").string(), "-s", "--quiet"}));
  fs::remove_all(bin);
}

TEST(SendSnipToSession, SizeAndBytesMustAgree) {
  TranslateState state = TranslateState::create(AppConfig::defaults(), std::nullopt);
  struct Case {
    std::size_t bytes;
    std::uint64_t width, height;
    std::string error_prefix;
  };
  // A picture needs width x height x 4 bytes: 100 x 100 x 4 is 40,000, so 39,999 is one short. The
  // next two sizes come to 2^64, which wraps to 0 in 64 bits and must not pass as a small picture.
  // The 0 x 0 picture agrees with its 0 bytes and is turned down later, by the encoder.
  const Case cases[] = {
      {39'999, 100, 100, "Failed to decode captured image"},
      {64, 1ull << 31, 1ull << 31, "Failed to decode captured image"},
      {64, 1ull << 62, 4, "Failed to decode captured image"},
      {0, 0, 0, "JPEG encode error: "},
  };
  for (const Case& c : cases) {
    auto r = send_snip_to_session(state, {std::vector<std::uint8_t>(c.bytes), c.width, c.height});
    ASSERT_FALSE(r.ok());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // error begins with the prefix.
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
  }
  // Exactly 40,000 bytes fit 100 x 100, and with no session's sender in the state the picture is
  // queued.
  EXPECT_EQ(send_snip_to_session(state, {std::vector<std::uint8_t>(40'000, 9), 100, 100}).value(), "queued");
}

}  // namespace
}  // namespace voxantra
