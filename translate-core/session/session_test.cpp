/*
 * Checks the session gate from three sides: scripted sequences on one thread, races between stop,
 * force_stop and acquire, and the timer with its text form. Timer tests move a ManualClock by
 * hand, so their durations are exact. Thread tests use an engine thread that is held until the
 * test releases it, which lets them look at the gate while a stop or an acquire is still waiting.
 * The expected ids follow from one rule: an admitted acquire and an effective stop or force_stop
 * each add one.
 */
#include "session/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>
#include <vector>

namespace voxantra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Kind = SessionLifecycle::Kind;

const SessionLifecycle kConnecting = SessionLifecycle::running(RunningPhase::Connecting);
const SessionLifecycle kStreaming = SessionLifecycle::running(RunningPhase::Streaming);

TEST(Session, NewIsIdleAndZero) {
  Session s;
  EXPECT_EQ(s.current_id(), 0u);
  EXPECT_EQ(s.lifecycle(), SessionLifecycle::idle());
  EXPECT_FALSE(s.cancel_flag()->load());
  EXPECT_FALSE(s.live_stop_flag()->load());
  EXPECT_FALSE(s.was_user_stopped());
  // Zero even on the real clock, because the timer starts with the first acquire and not with the
  // Session.
  EXPECT_EQ(s.elapsed().count(), 0);
  EXPECT_EQ(s.format_session_time(), "00:00");
}

TEST(Session, ForceStopCancelsOnlyARunningSession) {
  auto clock = std::make_shared<ManualClock>();
  Session s(clock);
  s.force_stop();
  EXPECT_EQ(s.current_id(), 0u);  // Idle: nothing happens
  EXPECT_FALSE(s.cancel_flag()->load());

  ASSERT_TRUE(s.acquire());
  s.mark_streaming();
  clock->advance(seconds(3));
  s.force_stop();
  // The acquire made it 1 and the force_stop 2.
  EXPECT_EQ(s.current_id(), 2u);
  EXPECT_TRUE(s.cancel_flag()->load());
  EXPECT_TRUE(s.live_stop_flag()->load());
  EXPECT_EQ(s.lifecycle(), SessionLifecycle::idle());
  clock->advance(seconds(5));
  EXPECT_EQ(s.elapsed(), seconds(3));  // paused
}

TEST(Session, LifecycleTexts) {
  EXPECT_EQ(lifecycle_text(SessionLifecycle::idle()), "Idle");
  EXPECT_EQ(lifecycle_text(kConnecting), "Running(Connecting)");
  EXPECT_EQ(lifecycle_text(kStreaming), "Running(Streaming)");
  EXPECT_EQ(lifecycle_text(SessionLifecycle::stopping()), "Stopping");
}

// One operation of a gate sequence and what the gate looks like after it.
enum class Op { Acquire, Stop, ForceStop, Finish, SetIdle, MarkStreaming };
// What one operation must leave behind; flags_raised is compared with the cancel flag and the live
// stop flag alike, since the gate raises and lowers them together.
struct Step {
  Op op;
  std::optional<std::uint64_t> answer;  // acquire's id or stop's value; none for a refusal or no answer
  SessionLifecycle after;
  std::uint64_t counter;
  bool flags_raised;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// Runs each sequence on a fresh Session and checks the whole visible state after each step, so an
// operation that should change nothing is tested as well. No engine thread is attached, so stop
// returns without waiting. A stop with nothing to stop still answers the counter, 0 on a new
// session and 2 after acquire and force_stop, while a refused acquire answers none.
TEST(Session, GateSequences) {
  const auto idle = SessionLifecycle::idle();
  const std::vector<Sequence> sequences = {
      {"three stopped sessions are 1, 3, 5",
       {{Op::Acquire, 1, kConnecting, 1, false},
        {Op::Stop, 2, idle, 2, true},
        {Op::Acquire, 3, kConnecting, 3, false},
        {Op::Stop, 4, idle, 4, true},
        {Op::Acquire, 5, kConnecting, 5, false}}},
      {"finish leaves the counter alone",
       {{Op::Acquire, 1, kConnecting, 1, false},
        {Op::Finish, std::nullopt, idle, 1, false},
        {Op::Acquire, 2, kConnecting, 2, false}}},
      {"a second acquire while running is refused and changes nothing",
       {{Op::Acquire, 1, kConnecting, 1, false},
        {Op::MarkStreaming, std::nullopt, kStreaming, 1, false},
        {Op::Acquire, std::nullopt, kStreaming, 1, false}}},
      {"stop and force_stop on Idle change nothing",
       {{Op::Stop, 0, idle, 0, false},
        {Op::ForceStop, std::nullopt, idle, 0, false},
        {Op::Acquire, 1, kConnecting, 1, false}}},
      {"force_stop then acquire",
       {{Op::Acquire, 1, kConnecting, 1, false},
        {Op::ForceStop, std::nullopt, idle, 2, true},
        {Op::Stop, 2, idle, 2, true},
        {Op::Acquire, 3, kConnecting, 3, false}}},
      {"mark_streaming only moves Connecting",
       {{Op::MarkStreaming, std::nullopt, idle, 0, false},
        {Op::Acquire, 1, kConnecting, 1, false},
        {Op::MarkStreaming, std::nullopt, kStreaming, 1, false},
        {Op::MarkStreaming, std::nullopt, kStreaming, 1, false},
        {Op::SetIdle, std::nullopt, idle, 1, false}}},
      {"finish lowers what a force_stop raised",
       {{Op::Acquire, 1, kConnecting, 1, false},
        {Op::ForceStop, std::nullopt, idle, 2, true},
        {Op::Finish, std::nullopt, idle, 2, false}}},
  };
  for (const auto& seq : sequences) {
    Session s;
    for (std::size_t i = 0; i < seq.steps.size(); ++i) {
      const Step& step = seq.steps[i];
      // Stays empty for the operations that return nothing, which is what their steps expect.
      std::optional<std::uint64_t> answer;
      switch (step.op) {
        case Op::Acquire: answer = s.acquire(); break;
        case Op::Stop: answer = s.stop(); break;
        case Op::ForceStop: s.force_stop(); break;
        case Op::Finish: s.finish(); break;
        case Op::SetIdle: s.set_idle(); break;
        case Op::MarkStreaming: s.mark_streaming(); break;
      }
      SCOPED_TRACE(std::string(seq.name) + ", step " + std::to_string(i));
      EXPECT_EQ(answer, step.answer);
      EXPECT_EQ(s.lifecycle(), step.after) << lifecycle_text(s.lifecycle());
      EXPECT_EQ(s.current_id(), step.counter);
      EXPECT_EQ(s.cancel_flag()->load(), step.flags_raised);
      EXPECT_EQ(s.live_stop_flag()->load(), step.flags_raised);
    }
  }
}

TEST(Session, AcquireLowersUserStoppedAndRestartsTheTimer) {
  auto clock = std::make_shared<ManualClock>();
  Session s(clock);
  ASSERT_TRUE(s.acquire());
  clock->advance(seconds(7));
  // Only the next acquire lowers this flag; the stop below leaves it as it is.
  s.mark_user_stopped();
  s.stop();
  EXPECT_TRUE(s.was_user_stopped());
  clock->advance(seconds(100));
  EXPECT_EQ(s.elapsed(), seconds(7));  // paused by the stop
  ASSERT_TRUE(s.acquire());
  EXPECT_FALSE(s.was_user_stopped());
  EXPECT_EQ(s.elapsed().count(), 0);
  clock->advance(seconds(2));
  // Neither pauses nor resets the timer, so the 2 seconds before it and the 3 after it add up to
  // 00:05.
  s.finish();  // not paused: keeps counting until the next acquire
  clock->advance(seconds(3));
  EXPECT_EQ(s.format_session_time(), "00:05");
}

// An engine thread that runs until the test lets it go, then does what an ending engine thread does.
struct HeldThread {
  std::promise<void> release;
  // Can be called once per HeldThread, since a promise gives out its future a single time. The
  // thread owns that future and at_end, but whatever at_end captures by reference must outlive the
  // thread.
  std::thread start(std::function<void()> at_end) {
    return std::thread([f = release.get_future(), at_end = std::move(at_end)]() mutable {
      f.wait();
      at_end();
    });
  }
};

TEST(Session, AStaleGuardDoesNotEndANewerSession) {
  auto s = std::make_shared<Session>();
  ASSERT_EQ(s->acquire(), 1u);
  auto guard = std::make_unique<SessionGuard>(s);
  EXPECT_EQ(guard->id(), 1u);
  s->force_stop();
  ASSERT_EQ(s->acquire(), 3u);
  // The guard holds 1 while the counter is at 3 (force_stop made it 2), so its release finds no
  // match and session 3 stays in Connecting.
  guard.reset();
  EXPECT_EQ(s->lifecycle(), kConnecting);

  SessionGuard current(s);  // the current session's own guard does end it
  EXPECT_EQ(current.id(), 3u);
  { SessionGuard same(s); }
  EXPECT_EQ(s->lifecycle(), SessionLifecycle::idle());
}

// Shows that stop blocks until the engine thread is done. It runs in a second thread so that this
// one can watch the Stopping state, and the 50 ms timeout proves that it is still waiting before
// the release.
TEST(Session, StopWaitsForTheEngineThreadAndEndsIdle) {
  auto s = std::make_shared<Session>();
  ASSERT_EQ(s->acquire(), 1u);
  HeldThread engine;
  std::atomic<bool> ended{false};
  s->attach_engine_thread(engine.start([&] {
    SessionGuard guard(s);  // made late: the id is already the stop's, so its release may set Idle
    ended = true;
  }));
  auto stopped = std::async(std::launch::async, [&] { return s->stop(); });
  // Stopping until the engine thread ends.
  while (s->lifecycle() != SessionLifecycle::stopping()) std::this_thread::yield();
  EXPECT_EQ(s->stop(), 2u);  // a second stop while Stopping answers the counter and changes nothing
  EXPECT_EQ(stopped.wait_for(milliseconds(50)), std::future_status::timeout);
  engine.release.set_value();
  EXPECT_EQ(stopped.get(), 2u);
  // Certain to be set here, because stop returns only after the engine thread has ended.
  EXPECT_TRUE(ended);
  EXPECT_EQ(s->lifecycle(), SessionLifecycle::idle());
}

TEST(Session, AcquireAfterForceStopWaitsForTheWindingDownThread) {
  auto s = std::make_shared<Session>();
  ASSERT_EQ(s->acquire(), 1u);
  HeldThread engine;
  // finish needs the lifecycle lock. If acquire kept that lock while waiting for this thread, each
  // would wait for the other and the test would hang.
  s->attach_engine_thread(engine.start([&] { s->finish(); }));  // must not block on the waiting acquire
  s->force_stop();
  auto next = std::async(std::launch::async, [&] { return s->acquire(); });
  EXPECT_EQ(next.wait_for(milliseconds(50)), std::future_status::timeout);
  engine.release.set_value();
  EXPECT_EQ(next.get(), 3u);
  EXPECT_EQ(s->lifecycle(), kConnecting);
}

TEST(Session, AcquireWithAJoinLimitGivesUpAndComesBackLater) {
  auto s = std::make_shared<Session>();
  ASSERT_EQ(s->acquire(), 1u);
  HeldThread engine;
  s->attach_engine_thread(engine.start([] {}));
  s->force_stop();
  // Running out of time takes no number and leaves the handle in the slot: the id below is still
  // the 2 of the force_stop, and a later acquire can wait for the same thread again.
  EXPECT_FALSE(s->acquire(milliseconds(20)));
  EXPECT_FALSE(s->previous_engine_thread_ended());
  EXPECT_EQ(s->lifecycle(), SessionLifecycle::idle());
  EXPECT_EQ(s->current_id(), 2u);
  engine.release.set_value();
  EXPECT_EQ(s->acquire(seconds(30)), 3u);
  // The successful acquire emptied the slot, so there is no previous thread left to wait for,
  // although session 3 is now running.
  EXPECT_TRUE(s->previous_engine_thread_ended());
}

// The numbers run acquire 1, stop 2, force_stop 3, acquire 4. When the stop wakes it compares its
// 2 with 3 or 4, depending on who came first, and matches neither. The rounds repeat to give both
// wake-up orders a chance.
TEST(Session, AnOldStopDoesNotIdleANewerSession) {
  // The stop and the next acquire both wait for the same engine thread; whichever wakes first, the session that
  // the acquire admitted must survive the stop's return.
  for (int round = 0; round < 50; ++round) {
    auto s = std::make_shared<Session>();
    ASSERT_EQ(s->acquire(), 1u);
    HeldThread engine;
    s->attach_engine_thread(engine.start([] {}));
    auto stopped = std::async(std::launch::async, [&] { return s->stop(); });
    while (s->lifecycle() != SessionLifecycle::stopping()) std::this_thread::yield();
    // Comes after Stopping has been seen, so the stop already holds its number 2 and its thread
    // handle; earlier, this call could have left the stop nothing to do.
    s->force_stop();  // e.g. the watchdog after a stop that hangs
    auto next = std::async(std::launch::async, [&] { return s->acquire(); });
    engine.release.set_value();
    ASSERT_EQ(stopped.get(), 2u);
    ASSERT_EQ(next.get(), 4u);
    ASSERT_EQ(s->lifecycle(), kConnecting) << "round " << round;
  }
}

TEST(Session, ConcurrentAcquiresAdmitExactlyOne) {
  for (int round = 0; round < 20; ++round) {
    Session s;
    constexpr int kThreads = 8;
    // Lets the threads go together, so that several can pass the first Idle check in acquire
    // before one of them enters Running. The second check, under the lock, then has to turn the
    // others away.
    std::barrier start(kThreads);
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        if (s.acquire()) ++admitted;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(admitted.load(), 1);
    // The seven refused calls must not have used up a number.
    EXPECT_EQ(s.current_id(), 1u);
  }
}

TEST(Session, AttachingReleasesTheOlderHandleWithoutWaiting) {
  Session s;
  HeldThread first;
  std::promise<void> done;
  auto done_future = done.get_future();
  s.attach_engine_thread(first.start([&] { done.set_value(); }));
  s.attach_engine_thread(std::thread([] {}));  // returns at once although the first thread still runs
  // Waits only for the thread in the slot, the second one. The first is still held at this point,
  // so waiting for it would run out the 30 seconds and fail.
  EXPECT_TRUE(s.acquire(seconds(30)));
  first.release.set_value();
  // The session no longer knows the first thread, so the test itself waits for it to reach its end
  // action, which uses the local promise.
  done_future.wait();
}

TEST(SessionTimer, AccumulatesStretches) {
  auto clock = std::make_shared<ManualClock>();
  SessionTimer t(clock);
  t.start();
  clock->advance(seconds(2));
  t.pause();
  t.pause();  // a second pause adds nothing
  clock->advance(seconds(10));
  EXPECT_EQ(t.elapsed(), seconds(2));
  t.start();
  clock->advance(milliseconds(500));
  t.start();  // a second start keeps the open stretch
  clock->advance(milliseconds(500));
  // The closed stretch of 2 s plus the open one of 500 ms + 500 ms; the 10 s spent paused do not
  // count.
  EXPECT_EQ(t.elapsed(), seconds(3));
  EXPECT_TRUE(t.running());
  t.reset();
  EXPECT_EQ(t.elapsed().count(), 0);
  EXPECT_FALSE(t.running());
}

// Fractions are cut off, not rounded: 59.9 s gives 00:59 and 3599.999 s gives 59:59. The hours
// field appears from 3600 s on, so 3661 s reads 01:01:01, and it grows past two digits at 100
// hours.
TEST(SessionTimer, FormatsTheClockText) {
  using std::chrono::hours;
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {seconds(0), "00:00"},     {milliseconds(59'900), "00:59"}, {seconds(61), "01:01"},
      {seconds(3599), "59:59"},  {seconds(3600), "01:00:00"},     {seconds(3661), "01:01:01"},
      {hours(100), "100:00:00"}, {seconds(360000), "100:00:00"},  {milliseconds(3599'999), "59:59"},
  };
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(format_session_time(elapsed), text) << elapsed.count();
}

}  // namespace
}  // namespace voxantra
