// The screen of a Wayland session through the desktop's portal: the choice of the way at start-up, the screenshot
// command through a stand-in Screenshot portal, and the watcher's frames through a stand-in ScreenCast portal whose
// stream is a real PipeWire node on a daemon of the test's own.
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/base64.h"
#include "capture/portal_screen_source.h"
#include "capture/screen_source.h"
#include "capture/testing/pipewire_video_source.h"
#include "commands/router_test_support.h"
#include "engine/engine_services.h"
#include "images/image_decoder.h"
#include "images/image_prompts.h"
#include "images/screen_capture_service.h"
#include "images/testing/fake_screenshot_portal.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeScreenshotPortal;
using testing::PrivateSessionBus;
using Mode = FakeScreenshotPortal::Mode;

// The helper program that writes the test pictures; picture() starts it with a mode and an output
// file.
const std::string kTool = VOX_FAKE_SNIP_TOOL;

// Sets or clears one environment variable for the life of the object, then puts the earlier state
// back. Nested uses for the same name unwind correctly because locals are destroyed in reverse
// order. The environment belongs to the whole process, so threads that read it must not run while
// one is made or destroyed.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string at once, since the setenv below may invalidate the pointer.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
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
  // Not copied, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty means the variable was not set at all, which is restored with unsetenv and differs from
  // an empty value.
  std::optional<std::string> old_;
};

// Waits for a condition (a guard against a hang, not a timing assertion).
template <class F>
bool eventually(F done) {
  // Up to 2000 checks 5 ms apart, about ten seconds at worst, with an immediate return once the
  // condition holds. The condition is evaluated again on return, so it must stay true and be
  // harmless to repeat.
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

// A sign of Wayland in either variable wins over DISPLAY, and an empty WAYLAND_DISPLAY counts as
// none.
TEST(ScreenWay, ChosenBySessionKind) {
  struct Case {
    std::optional<std::string> wayland_display, session_type, display;
    ScreenWay way;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, std::nullopt, ":0", ScreenWay::X11},
           {std::nullopt, "x11", ":0", ScreenWay::X11},
           {"wayland-0", std::nullopt, ":0", ScreenWay::Portal},  // XWayland's display sees only X11 clients
           {std::nullopt, "wayland", ":1", ScreenWay::Portal},
           {"wayland-0", "wayland", std::nullopt, ScreenWay::Portal},
           {"", "tty", std::nullopt, ScreenWay::Unseen},
           {std::nullopt, std::nullopt, std::nullopt, ScreenWay::Unseen},
       }) {
    // All three variables are set or cleared for each row, so the session the tests run in cannot
    // leak into the choice.
    ScopedEnv w("WAYLAND_DISPLAY", c.wayland_display), t("XDG_SESSION_TYPE", c.session_type), d("DISPLAY", c.display);
    EXPECT_EQ(choose_screen_way(ScreenSessionKind::from_environment()), c.way)
        << c.wayland_display.value_or("-") << " " << c.session_type.value_or("-") << " " << c.display.value_or("-");
  }
}

// in_temporary_place decides whether a portal's file may be deleted after reading, so a wrong yes
// would cost the person a picture. The rows include a path that leaves /tmp through dot-dot and a
// folder whose name merely starts with tmp.
TEST(TemporaryPlace, OnlyFoldersMadeForOneCaller) {
  // Where the system's temporary folder is /tmp, the doc path below also lies under /tmp, so the
  // rule for doc has to win over the one for /tmp.
  const fs::path runtime = fs::temp_directory_path() / ("vox-run-" + std::to_string(::getpid()));
  fs::create_directories(runtime / "doc" / "a1b2");
  ScopedEnv r("XDG_RUNTIME_DIR", runtime.string()), t("TMPDIR", std::nullopt);
  struct Case {
    std::string path;
    bool temporary;
  };
  for (const Case& c : std::vector<Case>{
           {"/tmp/Screenshot.png", true},
           {"/var/tmp/Screenshot.png", true},
           {(runtime / "Screenshot.png").string(), true},
           {(runtime / "doc" / "a1b2" / "Screenshot.png").string(), false},  // the person's own file
           {"/home/learner/Pictures/Screenshot.png", false},
           {"/tmp/../home/learner/Screenshot.png", false},
           {"/tmpfiles/Screenshot.png", false},
       }) {
    EXPECT_EQ(in_temporary_place(c.path), c.temporary) << c.path;
  }
  fs::remove_all(runtime);
}

// Gives each test a private D-Bus session bus and the screenshot service reading the screen
// through the portal. The test then puts its own FakeScreenshotPortal on that bus and invokes the
// command through the router.
class PortalScreenshot : public testing::RouterTest {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vox-screen-portal-" + std::to_string(::getpid()));
    // Has to lie outside the temporary places, or the picture that stands for the person's own
    // file would be removed; hence the working directory.
    kept_dir_ = fs::current_path() / ("vox-screen-kept-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::create_directories(kept_dir_);
    bus_ = PrivateSessionBus::start();
    // A skip in SetUp leaves out the test body, but TearDown still runs and removes the two
    // folders made above.
    if (!bus_) GTEST_SKIP() << "no dbus-daemon for a private bus";
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    use(portal_screen_source(PortalScreenLimits{}));
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove_all(kept_dir_);
  }
  // Replaces the service, so a test can swap in a source with other limits or of another kind.
  void use(std::shared_ptr<ScreenSource> source) {
    app.services->set_service(Service::ScreenCapture, make_screen_capture_service(std::move(source)));
  }
  // Waits for the helper to exit so the file is complete before its address is handed to a portal.
  // The mode is part of the file name, which keeps the good and the garbage picture apart in one
  // folder.
  fs::path picture(const fs::path& folder, const std::string& mode = "png") {
    fs::path file = folder / ("shot-" + mode + ".png");
    auto child = testing::ChildProcess::start({kTool, mode, file.string()});
    EXPECT_TRUE(child.has_value());
    if (child) child->wait_exit();
    return file;
  }
  // Nothing is percent-encoded, so the path must not hold characters that a URI would need
  // escaped.
  static std::string uri_of(const fs::path& file) { return "file://" + file.string(); }

  fs::path dir_, kept_dir_;
  std::unique_ptr<PrivateSessionBus> bus_;
  // Declared after bus_, so it is destroyed first and the old address is back before the bus goes
  // away.
  std::optional<ScopedEnv> bus_env_;
};

// Walks the portal's possible answers through the whole command: a picture, a refusal by the
// person, another ending, a success without a file, a missing file, an undecodable file and a
// failed call. Each has to reach the page as its own text, and a success must leave the portal's
// picture pending.
TEST_F(PortalScreenshot, AnswersByWhatTheDesktopGives) {
  struct Case {
    Mode mode;
    std::string uri;
    std::string answer;
  };
  // Made once for all rows; the temporary one is used up by the first row, so no later row may
  // name it.
  const fs::path temporary = picture(dir_), kept = picture(kept_dir_), garbage = picture(dir_, "garbage");
  const std::string err = "error: ";
  for (const Case& c : std::vector<Case>{
           {Mode::Picture, uri_of(temporary), "\"queued\""},
           {Mode::Picture, uri_of(kept), "\"queued\""},
           {Mode::Cancel, "", err + screen_errors::kRefused},
           {Mode::Other, "", err + screen_errors::kPortalEnded},
           {Mode::Picture, "", err + screen_errors::kPortalEnded},
           {Mode::Picture, uri_of(dir_ / "missing.png"), err + screen_errors::kPortalEnded},
           {Mode::Picture, uri_of(garbage), err + screen_errors::kUndecodable},
           {Mode::Refuse, "", err + screen_errors::kNoPortal},
       }) {
    SCOPED_TRACE(c.uri + " mode " + std::to_string(static_cast<int>(c.mode)));
    // A fresh portal for each row, so calls() counts the requests of this row alone.
    FakeScreenshotPortal portal(bus_->address(), c.mode, c.uri);
    ASSERT_TRUE(portal.ready());
    // Clears the picture of an earlier row, which would otherwise satisfy the checks below.
    app.state.pending_capture.set(std::nullopt);
    EXPECT_EQ(invoke_text("send_screen_shot"), c.answer);
    const auto calls = portal.calls();
    if (c.mode != Mode::Refuse) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_FALSE(calls[0].interactive);  // the desktop shows no picker of its own
    }
    if (c.answer == "\"queued\"") {
      auto pending = app.state.pending_capture.get();
      ASSERT_TRUE(pending.has_value());
      EXPECT_EQ(pending->prompt, std::string(SCREEN_PROMPT));
      EXPECT_TRUE(pending->clear_previous);
      auto jpeg = base64::decode(pending->base64_jpeg);
      ASSERT_TRUE(jpeg.ok());
      auto sent = decode_image(*jpeg, ImageFormat::Jpeg);
      ASSERT_TRUE(sent.ok());
      // The byte offset of the centre pixel: whole rows above it plus half a row, times four bytes
      // for RGBA.
      const std::uint8_t* px = sent->pixels.data() + (sent->width * (sent->height / 2) + sent->width / 2) * 4;
      // JPEG is lossy, so the colour is compared with a tolerance of 12 per channel.
      EXPECT_NEAR(px[0], 200, 12);  // the portal's picture, not the X11 screen
      EXPECT_NEAR(px[1], 30, 12);
      EXPECT_NEAR(px[2], 30, 12);
    }
  }
  // A file the portal made in a temporary place is ours to remove; one elsewhere is the person's.
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(PortalScreenshot, APictureOverTheCapIsNotRead) {
  PortalScreenLimits limits;
  // Smaller than the helper's PNG, so the same picture that is accepted under the default limits
  // is now over the cap.
  limits.max_picture_bytes = 64;
  use(portal_screen_source(limits));
  FakeScreenshotPortal portal(bus_->address(), Mode::Picture, uri_of(picture(dir_)));
  ASSERT_TRUE(portal.ready());
  EXPECT_EQ(invoke_text("send_screen_shot"), std::string("error: ") + screen_errors::kTooLarge);
}

TEST_F(PortalScreenshot, WithoutABusTheTextSaysThePortalCannotBeReached) {
  // Hides the fixture's address behind a socket path that does not exist. The source was made in
  // SetUp, so the address has to be looked up when the command runs.
  ScopedEnv gone("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
  EXPECT_EQ(invoke_text("send_screen_shot"), std::string("error: ") + screen_errors::kNoPortal);
}

TEST_F(PortalScreenshot, WhereNothingSeesTheScreenTheCommandSaysSo) {
  use(unseen_screen_source());
  EXPECT_EQ(invoke_text("send_screen_shot"), std::string("error: ") + screen_errors::kUnseen);
  EXPECT_FALSE(app.state.pending_capture.get().has_value());
}

// The desktop asks the person the first time; however long they take, the other commands are answered meanwhile
// and the picture arrives once they allow it.
TEST_F(PortalScreenshot, ThePersonMayTakeTheirTime) {
  // Held makes the portal take the request and stay silent until answer_held().
  FakeScreenshotPortal portal(bus_->address(), Mode::Held, uri_of(picture(dir_)));
  ASSERT_TRUE(portal.ready());
  testing::Answers first;
  // Invoked without waiting; the answer is collected in `first` whenever it comes.
  ASSERT_TRUE(invoke_handler(app, Invocation{"send_screen_shot", json::object(), false}, first.responder()));
  // The first request must have reached the portal before the next command, or the busy answer
  // would depend on timing.
  ASSERT_TRUE(eventually([&] { return portal.calls().size() == 1; }));
  // A second screenshot is turned down at once instead of queueing behind the open question.
  EXPECT_EQ(invoke_text("send_screen_shot"), std::string("error: ") + screen_errors::kBusy);
  // npos means the answer does not start with "error"; its exact text does not matter here.
  EXPECT_EQ(invoke_text("set_auto_share_screen", testing::args(R"({"enabled":true})")).rfind("error", 0),
            std::string::npos);
  EXPECT_EQ(first.count(), 0u);
  portal.answer_held();
  ASSERT_TRUE(first.wait());
  EXPECT_EQ(json::write_compact(first.first().value()), "\"queued\"");
}

class PortalScreenCast : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = PrivateSessionBus::start();
    if (!bus_) GTEST_SKIP() << "no dbus-daemon for a private bus";
    pipewire_ = testing::PrivatePipeWire::start();
    if (!pipewire_) GTEST_SKIP() << "no pipewire daemon";
    bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->address());
    portal_ = std::make_unique<FakeScreenshotPortal>(bus_->address(), Mode::Picture);
    ASSERT_TRUE(portal_->ready());
    // Keeps the pause before a reopening short, so the tests that lose a stream finish quickly.
    limits_.reopen_delay = 10ms;
  }
  // The node must exist before the portal can name it, hence the order: start the producer, learn
  // its id, then set the portal's answer. A start_response of 0 grants the session; 1 stands for
  // the person's refusal.
  void produce(testing::Rgb colour, std::uint32_t start_response = 0) {
    // Stops the previous stream, unless the test has moved it out to keep it alive.
    producer_.reset();
    producer_ = testing::VideoProducer::start(pipewire_->socket(), 64, 48, colour);
    ASSERT_TRUE(producer_);
    auto node = producer_->node_id();
    ASSERT_TRUE(node.has_value());
    portal_->set_screen_cast({*node, pipewire_->socket(), start_response});
  }
  static bool shows(const std::optional<Image>& frame, testing::Rgb c) {
    if (!frame || frame->width != 64 || frame->height != 48) return false;
    // Row 24, column 32 of a 64-pixel-wide RGBA frame: (64 × 24 + 32) × 4 = byte 6272. Raw frames
    // have not been through JPEG, so the match is exact.
    const std::uint8_t* px = frame->pixels.data() + (frame->width * 24 + 32) * 4;
    return px[0] == c.r && px[1] == c.g && px[2] == c.b;
  }
  // Asks for frames at the watcher's pace until one shows `colour`.
  static bool frame_shows(ScreenFrames& frames, testing::Rgb colour) {
    // The first calls may find no frame while the session is still opening, so an empty one counts
    // as not yet.
    return eventually([&] { return shows(frames.frame(), colour); });
  }

  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<testing::PrivatePipeWire> pipewire_;
  std::optional<ScopedEnv> bus_env_;
  std::unique_ptr<FakeScreenshotPortal> portal_;
  std::unique_ptr<testing::VideoProducer> producer_;
  PortalScreenLimits limits_;
};

// Watches twice from one source, ending the first time with stop() and the second by destruction.
// The token the portal gave for the first session has to be sent with the second.
TEST_F(PortalScreenCast, FramesComeFromTheStreamAndTheNextSessionIsNotAskedAgain) {
  produce({10, 200, 90});
  auto source = portal_screen_source(limits_);
  {
    auto frames = source->watch();
    ASSERT_TRUE(frame_shows(*frames, {10, 200, 90}));
    frames->stop();
  }
  // The live session's end ends the portal's session too.
  EXPECT_EQ(portal_->sessions_closed_by_client().size(), 1u);
  EXPECT_TRUE(portal_->open_sessions().empty());
  {
    auto frames = source->watch();
    ASSERT_TRUE(frame_shows(*frames, {10, 200, 90}));
  }
  const auto selections = portal_->cast_selections();
  // Exactly two: asking repeatedly for frames must not open a further session within one watch.
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(selections[0].types, 1u);         // a monitor
  EXPECT_EQ(selections[0].persist_mode, 2u);  // until the person revokes it
  EXPECT_EQ(selections[0].restore_token, "");
  EXPECT_EQ(selections[1].restore_token, "restore-1");  // the first answer stands for the second session
}

// The next start of the program is a new source object reading the same file: the person's answer stands for it.
TEST_F(PortalScreenCast, TheNextStartSendsTheTokenKeptInTheFile) {
  produce({30, 60, 200});
  const fs::path folder = fs::path(::testing::TempDir()) / ("vox-token-" + std::to_string(::getpid()));
  // A token left by an earlier run would be sent in the first round, where none is expected.
  fs::remove_all(folder);
  const fs::path file = folder / "settings" / kRestoreTokenFile;  // the folder is made when the token is kept
  // Round one sends no token and keeps restore-1; round two reads it from the file, sends it and
  // keeps restore-2. The source is a temporary, so the frames must work after the caller has let
  // go of it.
  for (int start = 0; start < 2; ++start) {
    auto frames = portal_screen_source(limits_, file)->watch();
    ASSERT_TRUE(frame_shows(*frames, {30, 60, 200}));
    frames->stop();
  }
  const auto selections = portal_->cast_selections();
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(selections[0].restore_token, "");
  EXPECT_EQ(selections[1].restore_token, "restore-1");
  std::ifstream in(file);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "restore-2");  // the portal's fresh token replaces the used one
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The token spares the person the question, so the file is readable and writable by its owner
  // alone; the mask drops the file-type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fs::remove_all(folder);
}

// A kept file that cannot be a token means no token (the desktop asks again), never an error.
TEST_F(PortalScreenCast, AnUnusableTokenFileMeansNoToken) {
  produce({70, 20, 70});  // only the session's opening matters here
  const fs::path folder = fs::path(::testing::TempDir()) / ("vox-token-bad-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Puts the cap between two rows: 64 characters are still sent, 65 are not.
  limits_.max_restore_token_bytes = 64;
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: a folder stands at the path
    std::string sent;
  };
  // The binary row gives its length, 10, because the text holds a zero byte that would otherwise
  // end it. Each row has a file of its own, so a token written for one cannot reach the next.
  for (const Case& c : std::vector<Case>{
           {"usable", "restore-77", "restore-77"},
           {"at the cap", std::string(64, 'a'), std::string(64, 'a')},
           {"oversized", std::string(65, 'a'), ""},
           {"empty", "", ""},
           {"binary", std::string("\xff\xfe\0restore", 10), ""},
           {"two lines", "restore-1\nrestore-2", ""},
           {"missing", std::nullopt, ""},
           {"a folder", std::nullopt, ""},
       }) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / (c.name + ".txt");
    if (c.content) {
      // The temporary stream is closed at the end of this statement, so the content is on disk
      // before the source reads it.
      std::ofstream(file, std::ios::binary) << *c.content;
    } else if (c.name == "a folder") {
      fs::create_directories(file);
    }
    // The portal keeps its record across the rows, so the wait is for one more selection than
    // before, not for a fixed number.
    const std::size_t before = portal_->cast_selections().size();
    auto frames = portal_screen_source(limits_, file)->watch();
    EXPECT_FALSE(frames->frame().has_value());  // opens the session beside the caller
    ASSERT_TRUE(eventually([&] { return portal_->cast_selections().size() == before + 1; }));
    frames->stop();
    EXPECT_EQ(portal_->cast_selections().back().restore_token, c.sent);
  }
  fs::remove_all(folder);
}

// Stands in for the image channel: it accepts each picture and keeps it. The lock covers a watcher
// that sends from another thread, and sent() returns a copy so the caller can read it unlocked.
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

// The session's watcher as the app wires it: the stream's frame reaches the image channel, and the live session's
// end closes the portal's session.
TEST_F(PortalScreenCast, TheWatcherSendsTheStreamAndEndsItWithTheSession) {
  produce({220, 120, 20});
  auto sender = std::make_shared<RecordingSender>();
  ScreenWatch watch{5ms, sender, std::make_shared<std::atomic<bool>>(true), std::make_shared<std::atomic<bool>>(false)};
  boost::asio::io_context io;
  boost::asio::cancellation_signal end;
  std::atomic<bool> ended{false};
  // The coroutine's completion handler carries the cancellation slot, so emitting on `end` cancels
  // the watcher. The handler ignores the exception pointer, since being cancelled is the expected
  // way to finish.
  boost::asio::co_spawn(
      io, screen_watcher_for(portal_screen_source(limits_))(std::move(watch)),
      boost::asio::bind_cancellation_slot(end.slot(), [&](const std::exception_ptr&) { ended = true; }));
  auto run_until = [&](auto done) {
    // Drives the io_context on the test's own thread in slices of 5 ms, because a plain wait such
    // as eventually() would leave the coroutine standing still.
    for (int i = 0; i < 2000 && !done(); ++i) io.run_for(5ms);
    return done();
  };
  ASSERT_TRUE(run_until([&] { return !sender->sent().empty(); }));
  const SharedImage first = sender->sent().front();
  EXPECT_EQ(first.prompt, std::string(SCREEN_PROMPT));
  // A watched frame continues the lesson, so unlike the screenshot command it must not clear
  // earlier pictures.
  EXPECT_FALSE(first.clear_previous);
  auto jpeg = base64::decode(first.base64_jpeg);
  ASSERT_TRUE(jpeg.ok());
  auto picture = decode_image(*jpeg, ImageFormat::Jpeg);
  ASSERT_TRUE(picture.ok());
  const std::uint8_t* px = picture->pixels.data() + (picture->width * (picture->height / 2) + picture->width / 2) * 4;
  EXPECT_NEAR(px[0], 220, 12);
  EXPECT_NEAR(px[1], 120, 12);
  EXPECT_NEAR(px[2], 20, 12);
  EXPECT_EQ(portal_->open_sessions().size(), 1u);
  // Emitted between two slices, while no handler is running, so it cannot race with the coroutine.
  end.emit(boost::asio::cancellation_type::all);
  ASSERT_TRUE(run_until([&] { return ended.load(); }));
  // The portal learns of the closing over the bus, which may be after the coroutine has ended.
  ASSERT_TRUE(eventually([&] { return portal_->open_sessions().empty(); }));
  EXPECT_EQ(portal_->sessions_closed_by_client().size(), 1u);
}

// The same frames object has to recover by itself: the caller does nothing but keep asking.
TEST_F(PortalScreenCast, ALostStreamIsOpenedAgain) {
  produce({200, 40, 40});
  auto frames = portal_screen_source(limits_)->watch();
  ASSERT_TRUE(frame_shows(*frames, {200, 40, 40}));
  // The desktop ends the session and its node goes with it; the next session shows another node.
  auto old = std::move(producer_);
  // The old producer is still alive, so both nodes exist together and cannot share an id. The
  // portal names the new node before its sessions are closed, so a quick reopening already finds
  // it.
  produce({40, 40, 200});
  portal_->close_sessions();
  old.reset();
  ASSERT_TRUE(frame_shows(*frames, {40, 40, 200}));
  // A lower bound, as the source may need more than one attempt to reopen.
  EXPECT_GE(portal_->cast_selections().size(), 2u);
}

TEST_F(PortalScreenCast, TheDaemonsLossIsSurvived) {
  produce({90, 90, 20});
  auto frames = portal_screen_source(limits_)->watch();
  ASSERT_TRUE(frame_shows(*frames, {90, 90, 20}));
  // The producer is a client of the daemon, so it goes first.
  producer_.reset();
  pipewire_.reset();
  // Once the stream is lost, frame() has to turn empty rather than keep handing out the last
  // picture.
  ASSERT_TRUE(eventually([&] { return !frames->frame().has_value(); }));
  pipewire_ = testing::PrivatePipeWire::start();
  ASSERT_TRUE(pipewire_);
  // Also tells the portal the new daemon's socket, which the reopened session needs.
  produce({20, 90, 90});
  ASSERT_TRUE(frame_shows(*frames, {20, 90, 90}));
}

// The colour is never looked at; the 1 makes the portal answer the start with a refusal.
TEST_F(PortalScreenCast, ARefusalGivesNoFramesAndIsNotAskedAgain) {
  produce({1, 2, 3}, 1);
  {
    auto frames = portal_screen_source(limits_)->watch();
    EXPECT_FALSE(frames->frame().has_value());
    ASSERT_TRUE(eventually([&] { return portal_->cast_starts() == 1; }));
    // A refused session has to be closed as well, not left open at the portal.
    ASSERT_TRUE(eventually([&] { return portal_->open_sessions().empty(); }));
    // Asks once more after the refusal, which must not lead to a second question; the count below
    // confirms it.
    EXPECT_FALSE(frames->frame().has_value());
  }
  EXPECT_EQ(portal_->cast_starts(), 1u);
}

}  // namespace
}  // namespace voxantra
