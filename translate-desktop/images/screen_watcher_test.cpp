/*
 * The watch loop is driven here first with scripted frames and a recording sender, then with the
 * real encoder and a private X server; the luma and thumbnail functions are also checked directly.
 * A Watch holds the io_context, flags, script and counters, and run_until turns the loop on the
 * test's thread while the steps run on the blocking pool, hence the atomics and mutexes. A
 * scripted frame's id travels in its alpha byte to the fake encoder, which puts it in the text, so
 * the recorded strings tell which frames were sent and in what order.
 */
#include "images/screen_watcher.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "base/base64.h"
#include "capture/screen_capture.h"
#include "capture/testing/child_process.h"
#include "images/image_decoder.h"
#include "images/image_prompts.h"

namespace voxantra {
namespace {

using namespace std::chrono_literals;

class RecordingSender final : public ChannelSender<SharedImage> {
 public:
  bool try_send(SharedImage value) override {
    std::lock_guard lock(mutex);
    // The watch loop takes false as a closed channel and ends.
    if (closed) return false;
    sent.push_back(std::move(value));
    return true;
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto& s : sent) out.push_back(s.base64_jpeg);
    return out;
  }
  std::mutex mutex;
  bool closed = false;
  std::vector<SharedImage> sent;
};

// A 96 × 54 grey frame with `changed` pixels brightened; its id rides in the alpha channel, which luma ignores.
Image frame(int id, int changed) {
  Image img = Image::blank(kFingerprintWidth, kFingerprintHeight, 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = img.pixels[i + 1] = img.pixels[i + 2] = 100;
    img.pixels[i + 3] = static_cast<std::uint8_t>(id);
  }
  // Only red is raised, on every seventh pixel from the start, which moves luma from 100 to 144. A
  // frame with 12 changes contains the 6 of a smaller one, so the two differ at 6 positions. More
  // than 741 changes would write past the buffer.
  for (int k = 0; k < changed; ++k) img.pixels[static_cast<std::size_t>(k) * 4 * 7] = 250;
  return img;
}

// The steps and the completion handler hold a pointer to this object, so it must stay in place
// until the coroutine has ended.
struct Watch {
  std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
  SharedFlag share = std::make_shared<std::atomic<bool>>(true);
  SharedFlag turn = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::vector<Image> script;  // frames handed out in order; the last one repeats
  std::size_t next = 0;
  std::atomic<int> captures{0}, encodes{0};
  std::atomic<int> fail_encodes{0};
  boost::asio::io_context io;
  boost::asio::cancellation_signal abort;
  std::atomic<bool> ended{false};

  void start(std::chrono::milliseconds interval = 5ms) {
    ScreenWatchSteps steps;
    steps.capture = [this]() -> std::optional<Image> {
      ++captures;
      std::lock_guard lock(mutex);
      if (script.empty()) return std::nullopt;
      const Image& img = script[std::min(next, script.size() - 1)];
      ++next;
      return img;
    };
    steps.encode = [this](const Image& img) -> Result<std::string, std::string> {
      ++encodes;
      if (fail_encodes > 0) {
        --fail_encodes;
        return make_err(std::string("JPEG encode error: scripted"));
      }
      // The encoder receives the capture itself, not the thumbnail, so the id in alpha is still
      // there.
      return "frame" + std::to_string(img.pixels[3]);
    };
    start_steps(std::move(steps), interval);
  }
  void start_steps(ScreenWatchSteps steps, std::chrono::milliseconds interval) {
    ScreenWatchInputs in{interval, sender, share, turn};
    // Nothing runs until the io_context does. The handler sets the flag however the coroutine
    // ends, by return or by exception.
    boost::asio::co_spawn(
        io, screen_watch_loop(std::move(in), std::move(steps)),
        boost::asio::bind_cancellation_slot(abort.slot(), [this](const std::exception_ptr&) { ended = true; }));
  }
  // Runs the watcher until `done` holds (or a generous guard passes).
  template <class F>
  bool run_until(F done) {
    // 4000 slices of 5 ms bound the wait to about 20 seconds.
    for (int i = 0; i < 4000 && !done(); ++i) io.run_for(5ms);
    return done();
  }
  // The watcher always ends before its run time goes: a capture on the blocking pool resumes it later.
  ~Watch() {
    // The signal only asks for the end; the io_context has to run again for the coroutine to act
    // on it.
    abort.emit(boost::asio::cancellation_type::all);
    run_until([this] { return ended.load(); });
  }
  void set_script(std::vector<Image> frames) {
    std::lock_guard lock(mutex);
    script = std::move(frames);
    next = 0;
  }
};

TEST(ScreenWatcher, SharingOffTakesNoPicture) {
  Watch w;
  w.share->store(false);
  w.set_script({frame(1, 0)});
  w.start();
  w.io.run_for(150ms);  // some 20 passes
  EXPECT_EQ(w.captures.load(), 0);
  EXPECT_TRUE(w.sender->texts().empty());
}

TEST(ScreenWatcher, ChangeThresholdAndDriftAgainstTheLastSentFrame) {
  struct Case {
    const char* name;
    std::vector<Image> frames;
    std::vector<std::string> sent;
  };
  // In the drift case frame 2 differs from frame 1 at 6 positions and is skipped, so frame 3 is
  // still compared with frame 1, and 12 is above 10. Comparing neighbouring captures would give 6
  // each time and never send frame 3.
  for (auto& c : std::vector<Case>{
           {"ten positions are no change", {frame(1, 0), frame(2, 10)}, {"frame1"}},
           {"eleven are", {frame(1, 0), frame(2, 11)}, {"frame1", "frame2"}},
           // F1 differs from F0 at 6 positions, F2 at 12: slow changes add up against the frame last sent.
           {"drift", {frame(1, 0), frame(2, 6), frame(3, 12)}, {"frame1", "frame3"}},
       }) {
    Watch w;
    w.set_script(c.frames);
    w.start();
    // Passes run one after another, so a later capture proves that the last scripted frame has
    // been fully dealt with. The extra ones also show that its repeats are not sent.
    ASSERT_TRUE(w.run_until([&] { return w.captures >= static_cast<int>(c.frames.size()) + 3; })) << c.name;
    EXPECT_EQ(w.sender->texts(), c.sent) << c.name;
  }
}

TEST(ScreenWatcher, FramesCarryTheScreenPromptWithoutClearing) {
  Watch w;
  w.set_script({frame(1, 0)});
  w.start();
  ASSERT_TRUE(w.run_until([&] { return !w.sender->texts().empty(); }));
  std::lock_guard lock(w.sender->mutex);
  EXPECT_EQ(w.sender->sent[0].prompt, std::string(SCREEN_PROMPT));
  EXPECT_FALSE(w.sender->sent[0].clear_previous);
}

TEST(ScreenWatcher, NothingIsCapturedDuringTheModelsTurn) {
  Watch w;
  w.set_script({frame(1, 0)});
  w.start();
  ASSERT_TRUE(w.run_until([&] { return w.sender->texts().size() == 1; }));
  w.turn->store(true);
  w.io.run_for(30ms);  // a pass already under way finishes
  const int before = w.captures;
  // Thirty positions are well above the threshold, so this frame would go out if it were captured.
  w.set_script({frame(2, 30)});
  w.io.run_for(60ms);
  EXPECT_EQ(w.captures.load(), before);
  w.turn->store(false);
  ASSERT_TRUE(w.run_until([&] { return w.sender->texts().size() == 2; }));
  EXPECT_EQ(w.sender->texts().back(), "frame2");
}

TEST(ScreenWatcher, AFailedEncodingIsNotRetriedForTheSameScreen) {
  Watch w;
  // Only the first encoding fails. A retry would succeed, raise the count to 2 and leave a text
  // with the sender.
  w.fail_encodes = 1;
  w.set_script({frame(1, 0)});
  w.start();
  ASSERT_TRUE(w.run_until([&] { return w.captures >= 8; }));
  EXPECT_EQ(w.encodes.load(), 1);
  EXPECT_TRUE(w.sender->texts().empty());
}

TEST(ScreenWatcher, ClosedChannelOrAbortEndsTheTask) {
  {
    Watch w;
    // The loop learns of the closed channel only by sending, so the script needs a frame that
    // counts as new.
    w.sender->closed = true;
    w.set_script({frame(1, 0)});
    w.start();
    EXPECT_TRUE(w.run_until([&] { return w.ended.load(); }));
  }
  {
    Watch w;
    w.share->store(false);
    w.start(1h);
    // Lets the coroutine start and reach its timer. With an interval of an hour, only the abort
    // can end that wait in time.
    w.io.run_for(20ms);
    w.abort.emit(boost::asio::cancellation_type::all);
    EXPECT_TRUE(w.run_until([&] { return w.ended.load(); }));
  }
}

TEST(ScreenWatcher, RealEncoderSendsAFullScreenAtTheModelsSize) {
  Image screen = Image::blank(1920, 1080, 4);
  std::fill(screen.pixels.begin(), screen.pixels.end(), 180);
  // Declared after the screen, which the capture step holds by reference, so its destructor waits
  // for the watcher before the screen goes.
  Watch v;
  ScreenWatchSteps steps = default_screen_watch_steps();
  steps.capture = [&] { return std::optional<Image>(screen); };
  v.start_steps(std::move(steps), 5ms);
  ASSERT_TRUE(v.run_until([&] { return !v.sender->texts().empty(); }));
  auto bytes = base64::decode(v.sender->texts()[0]);
  ASSERT_TRUE(bytes.ok());
  int width = 0, height = 0, subsamp = 0, cs = 0;
  tjhandle tj = tjInitDecompress();
  ASSERT_EQ(tjDecompressHeader3(tj, bytes->data(), bytes->size(), &width, &height, &subsamp, &cs), 0);
  tjDestroy(tj);
  // The shape is kept: 1080 × 1024 / 1920 = 576.
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 576);
}

// The real capture of an X server of the test's own (nobody else's windows come and go on it) and the real
// encoder: a window that changes colour under the watcher gives exactly one new frame.
TEST(ScreenWatcher, AWindowChangingColourOnTheScreenGivesOneFrame) {
  using testing::ChildProcess;
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb for a private X server";
  // With -displayfd the server picks a free display number itself and writes it to the given
  // descriptor once it is ready for clients.
  auto server = ChildProcess::start(
      {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-br"});
  ASSERT_TRUE(server);
  const auto number = server->read_line();
  ASSERT_TRUE(number && !number->empty());
  const std::string display = ":" + *number;
  std::vector<ChildProcess> windows;
  auto show = [&](const std::string& color) {
    auto child = ChildProcess::start({CAPTURE_WINDOW_FIXTURE, "--display=" + display, "--geometry=600x400+100+100",
                                      "--color=" + color, "--title=Screen sketch notes"});
    ASSERT_TRUE(child);
    // Waiting for this line keeps the watcher from first sending the bare screen and then the
    // window as a second frame.
    auto line = child->read_line();
    ASSERT_TRUE(line && line->rfind("ready ", 0) == 0);
    windows.push_back(std::move(*child));
  };
  show("ff0000");

  // Declared after the server and the windows, so it is destroyed first and waits for its captures
  // while they still exist.
  Watch w;
  ScreenWatchSteps steps = default_screen_watch_steps();
  steps.capture = [&w, display] {
    ++w.captures;
    return capture_primary_screen(display, false);
  };
  w.start_steps(std::move(steps), 20ms);
  ASSERT_TRUE(w.run_until([&] { return w.sender->texts().size() == 1; }));
  int seen = w.captures;
  ASSERT_TRUE(w.run_until([&] { return w.captures >= seen + 5; }));
  EXPECT_EQ(w.sender->texts().size(), 1u) << "an unchanged screen was sent again";

  // The window covers about 45 × 27 thumbnail positions, and luma there falls from 76 to 29, far
  // beyond the threshold of 10.
  show("0000ff");  // the same place, on top: the region turns from red to blue
  ASSERT_TRUE(w.run_until([&] { return w.sender->texts().size() >= 2; }));
  seen = w.captures;
  // Further passes would reveal a surplus third frame before the exact count is checked.
  ASSERT_TRUE(w.run_until([&] { return w.captures >= seen + 5; }));
  const auto texts = w.sender->texts();
  ASSERT_EQ(texts.size(), 2u);

  // The second frame shows the blue window where the red one was.
  auto bytes = base64::decode(texts[1]);
  ASSERT_TRUE(bytes.ok());
  auto picture = decode_image(*bytes, ImageFormat::Jpeg);
  ASSERT_TRUE(picture.ok()) << picture.error();
  // Screen point (400, 300) is the window's centre, 100 + 600 / 2 and 100 + 400 / 2, scaled to the
  // size of the sent picture. JPEG is lossy, so the colours are checked against bounds.
  const std::uint32_t x = picture->width * 400 / 1280, y = picture->height * 300 / 800;
  const std::uint8_t* px = picture->pixels.data() + (static_cast<std::size_t>(y) * picture->width + x) * 4;
  EXPECT_LT(px[0], 40);
  EXPECT_GT(px[2], 200);
}

TEST(RgbToLuma, Table) {
  struct Case {
    std::uint8_t r, g, b, luma;
  };
  // Rounding down happens once, after the sum: pure red is 76.245 and becomes 76, while white
  // comes to exactly 255. The alpha of 7 must have no effect.
  for (const Case& c : std::vector<Case>{
           {255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 149}, {0, 0, 255, 29}, {1, 1, 1, 1}, {0, 0, 0, 0}}) {
    Image px = Image::blank(1, 1, 4);
    px.pixels = {c.r, c.g, c.b, 7};
    EXPECT_EQ(rgb_to_luma(px)[0], c.luma) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(ScreenFingerprint, AThumbnailSizedInputComesBackUnchanged) {
  Image img = frame(1, 40);
  EXPECT_EQ(screen_fingerprint(img), rgb_to_luma(img));
  EXPECT_EQ(screen_fingerprint(Image::blank(1920, 1080, 4)).size(), 96u * 54u);
  // An extreme shape: the width factor stays at 1 and 3 columns are widened to 96, while the
  // height factor is 23 and leaves 217 rows for the filter.
  EXPECT_EQ(screen_fingerprint(Image::blank(3, 5000, 4)).size(), 96u * 54u);
}

}  // namespace
}  // namespace voxantra
