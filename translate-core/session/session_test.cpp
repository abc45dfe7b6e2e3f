#include "session/session.h"

#include <gtest/gtest.h>

namespace voxantra {
namespace {

TEST(Session, NewIsIdleAndZero) {
  Session s;
  EXPECT_EQ(s.current_id(), 0u);
  EXPECT_EQ(s.lifecycle(), SessionLifecycle::idle());
  EXPECT_FALSE(s.cancel_flag()->load());
  EXPECT_FALSE(s.live_stop_flag()->load());
  EXPECT_FALSE(s.user_stopped()->load());
  EXPECT_EQ(s.timer().elapsed().count(), 0);
}

TEST(Session, ForceStopCancelsOnlyARunningSession) {
  auto clock = std::make_shared<ManualClock>();
  Session s(clock);
  s.force_stop();
  EXPECT_EQ(s.current_id(), 0u);  // Idle: nothing happens
  EXPECT_FALSE(s.cancel_flag()->load());

  s.set_lifecycle(SessionLifecycle::running(RunningPhase::Streaming));
  s.timer().start();
  clock->advance(std::chrono::seconds(3));
  s.force_stop();
  EXPECT_EQ(s.current_id(), 1u);
  EXPECT_TRUE(s.cancel_flag()->load());
  EXPECT_TRUE(s.live_stop_flag()->load());
  EXPECT_EQ(s.lifecycle(), SessionLifecycle::idle());
  clock->advance(std::chrono::seconds(5));
  EXPECT_EQ(s.timer().elapsed(), std::chrono::seconds(3));  // paused
}

TEST(Session, LifecycleTexts) {
  EXPECT_EQ(lifecycle_text(SessionLifecycle::idle()), "Idle");
  EXPECT_EQ(lifecycle_text(SessionLifecycle::running(RunningPhase::Connecting)), "Running(Connecting)");
  EXPECT_EQ(lifecycle_text(SessionLifecycle::running(RunningPhase::Streaming)), "Running(Streaming)");
  EXPECT_EQ(lifecycle_text(SessionLifecycle::stopping()), "Stopping");
}

TEST(SessionTimer, AccumulatesStretches) {
  auto clock = std::make_shared<ManualClock>();
  SessionTimer t(clock);
  t.start();
  clock->advance(std::chrono::seconds(2));
  t.pause();
  clock->advance(std::chrono::seconds(10));
  t.start();
  t.start();  // a second start keeps the open stretch
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(t.elapsed(), std::chrono::seconds(3));
  t.reset();
  EXPECT_EQ(t.elapsed().count(), 0);
  EXPECT_FALSE(t.running());
}

}  // namespace
}  // namespace voxantra
