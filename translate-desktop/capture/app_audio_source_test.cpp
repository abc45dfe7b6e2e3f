// AppAudioSource and its capture thread against a scripted capture backend.
#include "capture/app_audio_source.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "base/testing/log_capture.h"
#include "capture/loopback_backend.h"
#include "capture/loopback_capture.h"

namespace voxantra {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;

// An open() outcome that throws instead of returning an error. In OpenOutcome the empty
// alternative means the open succeeds, and a CaptureFailure is handed back as the error value.
struct Throws {};
using OpenOutcome = std::variant<std::monostate, CaptureFailure, Throws>;

// What the fake server does, shared between the test and the capture thread.
struct Script {
  // Guards the fields once the capture thread runs; tests fill opens and has_stream before start()
  // without it. It is not recursive, so code that already holds it must not call read() or push().
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<OpenOutcome> opens;  // one per open(); an empty queue opens fine
  std::deque<std::vector<std::uint8_t>> packets;
  // Tests set this through read(), which does not notify cv, so a thread already inside wait()
  // notices it only when that wait ends, about 5 ms later under quick_limits().
  std::optional<CaptureFailure> read_failure;  // reading fails once the packets are gone
  // The first three only count upwards, while streams_alive falls again when a stream is
  // destroyed, so zero after use proves that none leaked.
  int opened = 0, started = 0, stopped = 0, streams_alive = 0;
  // Keeps a wake() that arrives while nobody is waiting, so the next wait() returns at once
  // instead of missing it.
  bool woken = false;
  bool has_stream = true;  // the target has a sound stream being recorded
  // True once the capture loop came back to its wait with no packet left: everything pushed is in the buffer.
  bool settled = true;

  // settled is cleared under the same lock that adds the packet. A test that calls
  // packets_consumed() after push() therefore cannot see a stale true from before the packet.
  void push(std::vector<std::uint8_t> packet) {
    std::lock_guard<std::mutex> lock(mutex);
    packets.push_back(std::move(packet));
    settled = false;
    cv.notify_all();
  }
  // Runs f under the lock and returns its result by value, since a plain auto return type drops
  // references. Tests use it for changes as well as for lookups.
  template <class F>
  auto read(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    return f(*this);
  }
};

// Keeps no state of its own: everything goes to the shared Script, so a test can still check the
// counters after the capture thread has destroyed the stream.
class FakeStream final : public LoopbackStream {
 public:
  explicit FakeStream(std::shared_ptr<Script> script) : s_(std::move(script)) {
    s_->read([](Script& s) { return ++s.streams_alive; });
  }
  ~FakeStream() override {
    s_->read([](Script& s) { return --s.streams_alive; });
  }
  Status<CaptureFailure> start() override {
    s_->read([](Script& s) { return ++s.started; });
    return ok_unit();
  }
  void wait(std::chrono::milliseconds max) override {
    std::unique_lock<std::mutex> lock(s_->mutex);
    // Set here and not in next_packet(): a popped packet may still be on its way into the buffer,
    // and only the return to the wait shows that the loop has finished with it.
    if (s_->packets.empty()) s_->settled = true;
    s_->cv.wait_for(lock, max, [&] { return !s_->packets.empty() || s_->woken || s_->read_failure; });
    // Cleared on each return, also after a timeout or a packet, so one wake() cuts short at most
    // one wait.
    s_->woken = false;
  }
  Result<std::vector<std::uint8_t>, CaptureFailure> next_packet() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // The failure shows only once the queue is empty, so packets pushed before it are still read
    // first.
    if (s_->packets.empty() && s_->read_failure) return make_err(*s_->read_failure);
    // An empty vector means that no packet is waiting right now; it is neither an error nor the
    // end of the stream.
    if (s_->packets.empty()) return std::vector<std::uint8_t>{};
    auto p = std::move(s_->packets.front());
    s_->packets.pop_front();
    s_->cv.notify_all();
    return p;
  }
  void stop() override {
    s_->read([](Script& s) { return ++s.stopped; });
  }
  bool has_stream() const override {
    return s_->read([](Script& s) { return s.has_stream; });
  }

 private:
  std::shared_ptr<Script> s_;
};

class FakeBackend final : public LoopbackBackend {
 public:
  explicit FakeBackend(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  // Takes one scripted outcome per call and counts the call even when it fails or throws, so
  // opened equals the number of attempts. The arguments play no part in the outcome.
  Result<std::unique_ptr<LoopbackStream>, CaptureFailure> open(std::uint32_t, bool) override {
    OpenOutcome outcome;
    {
      // The lock must be released before the stream is made below, because the FakeStream
      // constructor takes the same mutex through read() and would deadlock.
      std::lock_guard<std::mutex> lock(s_->mutex);
      ++s_->opened;
      if (!s_->opens.empty()) {
        outcome = s_->opens.front();
        s_->opens.pop_front();
      }
    }
    if (std::holds_alternative<Throws>(outcome)) throw std::runtime_error("device vanished");
    if (auto* f = std::get_if<CaptureFailure>(&outcome)) return make_err(*f);
    return std::unique_ptr<LoopbackStream>(std::make_unique<FakeStream>(s_));
  }
  void wake() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    s_->woken = true;
    s_->cv.notify_all();
  }

 private:
  std::shared_ptr<Script> s_;
};

// Shortens the real waits so that tests finish quickly: with the default of three data timeouts, a
// dead capture is given up after about 3 × 20 ms = 60 ms. Fields not set here, such as the buffer
// size and the five-second report spans, keep their defaults.
AppCaptureLimits quick_limits() {
  AppCaptureLimits l;
  l.data_wait = 20ms;
  l.event_wait = 5ms;
  l.retry_wait_2 = 1ms;
  l.retry_wait_3 = 2ms;
  return l;
}

// Polls in real time, independent of ManualClock, and gives up after 10000 sleeps of at least 1
// ms, so a failing condition costs ten seconds or more.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 10000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Bytes step by 7 and wrap at 256, so pattern(4, 2) is 2, 9, 16, 23. Different seeds start
// differently, which makes lost or reordered packets show up in a comparison.
std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

class AppSource : public ::testing::Test {
 protected:
  // Captures 16000 Hz mono from pid 4242, the pid that the expected log lines name. A test that
  // needs a special script or limits must prepare them before this call, as the capture thread
  // starts using them here.
  void start(AppCaptureLimits limits = quick_limits()) {
    auto r = start_capture_with(std::make_shared<FakeBackend>(script_), limits, clock_, 16000, 1, 4242, true, level_);
    ASSERT_TRUE(r);
    source_ = std::move(r).value();
  }
  // Runs one next_chunk to its end.
  std::optional<PcmChunk> pull() {
    // A fresh io_context per call: run() returns once the coroutine has finished, so pull() blocks
    // until there is a chunk or the input has ended.
    boost::asio::io_context io;
    std::optional<PcmChunk> result;
    boost::asio::co_spawn(io, source_->next_chunk(),
                          [&](const std::exception_ptr&, std::optional<PcmChunk> c) { result = std::move(c); });
    io.run();
    return result;
  }
  // Runs one next_chunk for `d`; true when it completed within that time.
  bool pull_completes_within(std::chrono::milliseconds d) {
    boost::asio::io_context io;
    bool done = false;
    boost::asio::co_spawn(io, source_->next_chunk(),
                          [&](const std::exception_ptr&, const std::optional<PcmChunk>&) { done = true; });
    // run_for() returns early when the coroutine finishes. Otherwise the unfinished call is
    // destroyed together with io, and the source can be pulled again afterwards.
    io.run_for(d);
    return done;
  }
  // After a true result a single pull() returns everything pushed so far as one chunk; without
  // this wait it could return after the first packet.
  bool packets_consumed() {
    return eventually([&] { return script_->read([](Script& s) { return s.packets.empty() && s.settled; }); });
  }

  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  // Drives the five-second reports only. Event waits, data waits and retry pauses run in real
  // time, so tests advance this clock just for the reports.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  InputLevelCell level_ = make_input_level();
  std::unique_ptr<AppAudioSource> source_;
  LogCapture log_;
};

// The fixture's tests run with shortened waits, so the real values are pinned here. At 16000 Hz
// mono with 2 bytes per sample, the 160000-byte buffer holds five seconds of audio.
TEST(AppCaptureLimitsTest, DefaultsAreTheSystemsValues) {
  const AppCaptureLimits l;
  EXPECT_EQ(l.buffer_bytes, 160000u);
  EXPECT_EQ(l.buffer_reserve, 16384u);
  EXPECT_EQ(l.data_wait, 3000ms);
  EXPECT_EQ(l.data_timeouts, 3);
  EXPECT_EQ(l.event_wait, 1000ms);
  EXPECT_EQ(l.no_frames_report, 5000ms);
  EXPECT_EQ(l.no_stream_notice, 5000ms);
  EXPECT_EQ(l.attempts, 3);
  EXPECT_EQ(l.retry_wait_2, 200ms);
  EXPECT_EQ(l.retry_wait_3, 500ms);
}

TEST(PacketLevel, ThreePointFiveTimesTheRootOfTheRms) {
  auto samples = [](std::initializer_list<std::int16_t> s) {
    std::vector<std::uint8_t> out;
    for (std::int16_t v : s) {
      // Samples are laid out as 16-bit little-endian, low byte first, which is how packet_level()
      // has to read them.
      out.push_back(static_cast<std::uint8_t>(v & 0xff));
      out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    }
    return out;
  };
  EXPECT_EQ(packet_level({}), 0.0f);
  EXPECT_EQ(packet_level(samples({0, 0, 0})), 0.0f);
  // The rms is almost 1, so the formula would give about 3.5 without the cap.
  EXPECT_EQ(packet_level(samples({-32768, 32767})), 1.0f);  // capped
  // rms of ±328 is 328/32768 ≈ 0.01001: level ≈ 3.5·0.10005
  EXPECT_NEAR(packet_level(samples({328, -328})), 3.5f * std::sqrt(328.0f / 32768.0f), 1e-6);
  // The zero sample counts in the mean: rms is 656·√0.5 ≈ 463.9, or 0.01416 of full scale, whose
  // root 0.1190 times 3.5 gives about 0.416.
  EXPECT_NEAR(packet_level(samples({656, 0})), 3.5f * std::sqrt(std::sqrt(0.5f) * 656.0f / 32768.0f), 1e-6);
}

TEST_F(AppSource, HandsOutEverythingSinceThePreviousChunkAndStoresTheLevel) {
  start();
  EXPECT_EQ(source_->sample_rate(), 16000u);
  EXPECT_EQ(source_->channels(), 1u);
  // Different lengths and seeds, so the comparison below catches a missing packet as well as a
  // swapped order.
  const auto a = pattern(640, 1), b = pattern(320, 9);
  script_->push(a);
  script_->push(b);
  ASSERT_TRUE(packets_consumed());
  ASSERT_TRUE(eventually([&] { return level_->load() > 0.0f; }));
  EXPECT_FLOAT_EQ(level_->load(), packet_level(b));  // the level of the last packet
  auto chunk = pull();
  ASSERT_TRUE(chunk);
  std::vector<std::uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(*chunk, both);
}

// 40 packets of 6400 bytes make 256000 bytes. The oldest 96000 must go, which is packets 0 to 14,
// and the chunk starts exactly with packet 15.
TEST_F(AppSource, ALaggingConsumerGetsTheNewest160000Bytes) {
  start();
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 40; ++i) {
    auto p = pattern(6400, static_cast<std::uint8_t>(i));
    all.insert(all.end(), p.begin(), p.end());
    script_->push(std::move(p));
  }
  ASSERT_TRUE(packets_consumed());
  auto chunk = pull();
  ASSERT_TRUE(chunk);
  ASSERT_EQ(chunk->size(), 160000u);
  EXPECT_TRUE(std::equal(chunk->begin(), chunk->end(), all.end() - 160000));
}

// The flag outranks the buffer: the 640 buffered bytes are not delivered. A requested stop is also
// no failure, so the stream is stopped once and no error is logged.
TEST_F(AppSource, TheStopFlagEndsTheInputAndTheThreadAtOnceEvenWithAudioBuffered) {
  start();
  script_->push(pattern(640, 3));
  ASSERT_TRUE(packets_consumed());
  source_->stop_flag()->store(true);
  EXPECT_EQ(pull(), std::nullopt);
  EXPECT_TRUE(eventually([&] { return source_->capture_ended(); }));
  EXPECT_EQ(script_->read([](Script& s) { return s.stopped; }), 1);
  EXPECT_EQ(log_.count("error AppAudioSource capture failed: "), 0u);
}

TEST_F(AppSource, AHealthySilentCaptureKeepsTheInputOpen) {
  start();
  // Far longer than three data waits: a silent application is no reason to end the session.
  EXPECT_FALSE(pull_completes_within(300ms));
  EXPECT_FALSE(source_->capture_ended());
  script_->push(pattern(320, 5));
  auto chunk = pull();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->size(), 320u);
}

// The false in the failure marks it as not worth retrying, so one open() is all there is. The end
// of the input is noticed separately, by pull() running through its data timeouts.
TEST_F(AppSource, AFailedCaptureEndsTheInputAfterThreeTimeoutsWithTheTexts) {
  script_->opens.push_back(CaptureFailure{"No such process (pid 4242)", false});
  start();
  ASSERT_TRUE(eventually([&] { return source_->capture_ended(); }));
  EXPECT_EQ(log_.count("error AppAudioSource capture failed: No such process (pid 4242)"), 1u);
  EXPECT_EQ(pull(), std::nullopt);
  // The text says ~9 s, which matches the default 3 × 3000 ms, although the shortened waits make
  // it appear much sooner here.
  EXPECT_EQ(log_.count("warning AppAudioSource: no data for ~9 s, capture likely dead — ending session"), 1u);
  EXPECT_EQ(script_->read([](Script& s) { return s.opened; }), 1);  // not retried
}

TEST_F(AppSource, AudioBufferedBeforeTheCaptureFailedIsStillDelivered) {
  start();
  const auto p = pattern(640, 4);
  script_->push(p);
  // The packet has to be in the buffer before the failure is set, otherwise the test would not
  // show that buffered audio outlives the capture.
  ASSERT_TRUE(packets_consumed());
  script_->read([](Script& s) { return s.read_failure = CaptureFailure{"Connection terminated", false}; });
  ASSERT_TRUE(eventually([&] { return source_->capture_ended(); }));
  EXPECT_EQ(log_.count("error AppAudioSource capture failed: Connection terminated"), 1u);
  EXPECT_EQ(pull(), p);
  EXPECT_EQ(pull(), std::nullopt);
}

// A next_chunk() cancelled while it waits must leave the source usable: the audio that arrives
// afterwards goes complete to the next call.
TEST_F(AppSource, AnAbandonedCallLosesNothing) {
  using namespace boost::asio::experimental::awaitable_operators;
  start();
  boost::asio::io_context io;
  bool timer_won = false;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 5ms);
        // The operator finishes with whichever side is first and cancels the other; index 1 is the
        // timer. Nothing has been pushed yet, so next_chunk() has no data to win with.
        auto r = co_await (source_->next_chunk() || t.async_wait(boost::asio::use_awaitable));
        timer_won = r.index() == 1;
      },
      boost::asio::detached);
  io.run();
  ASSERT_TRUE(timer_won);
  const auto p = pattern(960, 11);
  script_->push(p);
  auto chunk = pull();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, p);
}

// The true in a failure marks it as passing, which allows another attempt. Two refusals are
// followed by an empty queue, so the third open() succeeds: three opens, with pauses of 1 ms and 2
// ms between them.
TEST_F(AppSource, PassingFailuresAreRetriedWithPausesThenTheCaptureRuns) {
  script_->opens = {CaptureFailure{"connect: Connection refused", true},
                    CaptureFailure{"connect: Connection refused", true}};
  start();
  script_->push(pattern(320, 1));
  auto chunk = pull();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(script_->read([](Script& s) { return s.opened; }), 3);
  EXPECT_EQ(log_.count("info Pulse loopback: retrying pid=4242 in 1ms (attempt 2)"), 1u);
  EXPECT_EQ(log_.count("info Pulse loopback: retrying pid=4242 in 2ms (attempt 3)"), 1u);
  EXPECT_EQ(log_.count("warning Pulse loopback attempt 2 failed: connect: Connection refused"), 1u);
  EXPECT_FALSE(source_->capture_ended());
}

TEST_F(AppSource, AttemptsEndWithTheirTexts) {
  struct Case {
    std::vector<OpenOutcome> opens;
    int opened;
    std::string failure;
  };
  const CaptureFailure passing{"connect: Connection refused", true};
  // A passing failure is retried up to three attempts and then reported with their number. A
  // lasting one ends the capture at once with its bare text, on whichever attempt it comes.
  // Exceptions are retried too, but the final text leaves out their message.
  const Case cases[] = {
      {{passing, passing, passing}, 3, "capture failed after 3 attempts: connect: Connection refused"},
      {{CaptureFailure{"Access denied", false}}, 1, "Access denied"},
      {{passing, CaptureFailure{"Access denied", false}}, 2, "Access denied"},
      {{Throws{}, Throws{}, Throws{}}, 3, "capture panicked after 3 attempts"},
  };
  for (const auto& c : cases) {
    script_ = std::make_shared<Script>();
    script_->opens.assign(c.opens.begin(), c.opens.end());
    // A fresh log per case: two cases end with the same "Access denied" line, and a shared log
    // would count it twice.
    LogCapture log;
    start();
    ASSERT_TRUE(eventually([&] { return source_->capture_ended(); }));
    EXPECT_EQ(script_->read([](Script& s) { return s.opened; }), c.opened) << c.failure;
    EXPECT_EQ(log.count("error AppAudioSource capture failed: " + c.failure), 1u) << c.failure;
    source_.reset();
  }
}

// An exception from open() must not escape the capture thread. It is logged with its message, and
// the second attempt finds the queue empty and starts normally.
TEST_F(AppSource, PanickedAttemptsAreLoggedAndRetried) {
  script_->opens = {Throws{}};
  start();
  ASSERT_TRUE(eventually([&] { return script_->read([](Script& s) { return s.started; }) == 1; }));
  EXPECT_EQ(log_.count("error Pulse loopback attempt 1 panicked: device vanished"), 1u);
  EXPECT_FALSE(source_->capture_ended());
}

TEST_F(AppSource, AStopDuringARetryPauseStillRunsTheComingAttemptWhichEndsAtItsFirstLook) {
  auto limits = quick_limits();
  // Long enough for the test to see the retry line and set the flag while the pause is still
  // running.
  limits.retry_wait_2 = 200ms;
  script_->opens = {CaptureFailure{"connect: Connection refused", true}};
  start(limits);
  ASSERT_TRUE(log_.wait_for("info Pulse loopback: retrying pid=4242 in 200ms (attempt 2)"));
  source_->stop_flag()->store(true);
  ASSERT_TRUE(eventually([&] { return source_->capture_ended(); }));
  // The first open() failed and the second succeeded, so there was one stream to stop. The flag
  // does not cancel the pause or the attempt after it.
  EXPECT_EQ(script_->read([](Script& s) { return s.opened; }), 2);
  EXPECT_EQ(script_->read([](Script& s) { return s.stopped; }), 1);
  for (const auto& line : log_.lines()) EXPECT_EQ(line.find("capture failed"), std::string::npos) << line;
}

TEST_F(AppSource, DroppingTheSourceStopsItsThread) {
  start();
  ASSERT_TRUE(eventually([&] { return script_->read([](Script& s) { return s.started; }) == 1; }));
  // A copy of the shared flag, because the source is gone by the time it is checked.
  auto stop = source_->stop_flag();
  source_.reset();  // joins the thread
  EXPECT_TRUE(stop->load());
  EXPECT_EQ(script_->read([](Script& s) { return s.streams_alive; }), 0);
  EXPECT_EQ(script_->read([](Script& s) { return s.stopped; }), 1);
}

TEST_F(AppSource, NoFramesAreReportedEveryFiveSecondsOnTheCaptureClock) {
  // The report is logged at debug level and would otherwise not reach the log.
  logging::set_level(spdlog::level::debug);
  start();
  ASSERT_TRUE(eventually([&] { return script_->read([](Script& s) { return s.started; }) == 1; }));
  const std::string line = "debug Pulse loopback: no frames (packets=0, bytes=0)";
  // Several 5 ms event waits pass meanwhile with the clock standing still, so passes of the loop
  // alone must not trigger the report.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(log_.count(line), 0u);
  // Just past the 5000 ms span of no_frames_report.
  clock_->advance(5001ms);
  ASSERT_TRUE(log_.wait_for(line));
  script_->push(pattern(64, 1));
  ASSERT_TRUE(packets_consumed());
  clock_->advance(5001ms);
  ASSERT_TRUE(log_.wait_for("debug Pulse loopback: no frames (packets=1, bytes=64)"));
  logging::set_level(spdlog::level::info);
}

// With one 16-bit channel a frame is 2 bytes, so 3 bytes cannot be whole frames. The whole packet
// is dropped, not just its odd byte, and the next packet is unaffected.
TEST_F(AppSource, APartialFrameIsDropped) {
  start();
  script_->push(pattern(3, 1));
  script_->push(pattern(4, 2));
  auto chunk = pull();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, pattern(4, 2));
  EXPECT_EQ(log_.count("warning Pulse loopback: dropping partial frame (3 bytes, 2 bpf)"), 1u);
}

// A target without a sound stream (it plays through nothing the capture can record) is reported once, after five
// seconds on the capture clock; the input stays open and delivers whatever comes later. A target that has a stream,
// silent or paused, is never reported.
TEST_F(AppSource, ATargetWithoutASoundStreamIsReportedOnceAfterFiveSeconds) {
  struct Case {
    const char* name;
    bool has_stream;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases = {
      {"no stream", false, "The chosen application has played no sound for 5 s: the lesson hears nothing from it"},
      {"a silent stream", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = std::make_shared<Script>();
    script_->has_stream = c.has_stream;
    LogCapture log;
    start();
    ASSERT_TRUE(eventually([&] { return script_->read([](Script& s) { return s.started; }) == 1; }));
    // One millisecond short of the limit, so the pass forced by the next packet must not give a
    // notice yet.
    clock_->advance(4999ms);
    ASSERT_TRUE(packets_consumed());
    script_->push(pattern(64, 1));  // a full capture pass on the advanced clock
    ASSERT_TRUE(packets_consumed());
    EXPECT_FALSE(source_->take_notice());
    // Now exactly 5000 ms have passed: reaching the limit is enough, it need not be exceeded.
    clock_->advance(1ms);
    script_->push(pattern(64, 2));
    ASSERT_TRUE(packets_consumed());
    EXPECT_EQ(source_->take_notice(), c.notice);
    EXPECT_EQ(log.count("warning Pulse loopback: no sound stream of pid=4242 for 5000ms"), c.notice ? 1u : 0u);
    // Twelve more spans of five seconds, to show that the notice does not repeat.
    clock_->advance(60s);
    script_->push(pattern(64, 3));
    ASSERT_TRUE(packets_consumed());
    EXPECT_FALSE(source_->take_notice());  // once per capture
    EXPECT_FALSE(source_->capture_ended());
    auto chunk = pull();
    ASSERT_TRUE(chunk);
    // The three pushes of 64 bytes arrive as one chunk of 192, so the notice costs no audio.
    EXPECT_EQ(chunk->size(), 3 * 64u);
    source_.reset();
  }
}

}  // namespace
}  // namespace voxantra
