/*
 * Runs the real level loop on a local io_context against a recording page and player, and checks
 * what it emits and when it ends. Each test changes the shared inputs first, spawns the loop, then
 * drives the context with poll() for a single pass or run() until nothing is left to do. The tests
 * that use run() need something to end the loop, either a stop flag raised from the page's emit
 * callback or a cancelled child task, since otherwise run() would not return.
 */
#include "engine/audio_level_loop.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/child_task.h"
#include "engine/testing/engine_fakes.h"

namespace voxantra::testing {
namespace {

namespace asio = boost::asio;

// The inputs share the page and the player's level cell, so a test can write through either side.
// The members must keep this order, because `inputs` is initialised from the two above it.
struct Levels {
  std::shared_ptr<RecordingEmitter> page = std::make_shared<RecordingEmitter>();
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  AudioLevelInputs inputs{page,
                          make_stop_flag(),
                          make_input_level(),
                          player->level,
                          std::make_shared<std::atomic<bool>>(false),
                          std::make_shared<std::atomic<std::uint64_t>>(0),
                          player,
                          std::chrono::milliseconds(1)};
};

TEST(AudioLevelLoop, FirstReportDoesNotWait) {
  Levels l;
  // An hour's period proves that the first report comes before the first wait, not after it.
  l.inputs.period = std::chrono::hours(1);
  l.inputs.input_level->store(0.5f);
  l.player->level->store(0.25f);
  l.player->buffered = 120;
  l.inputs.audio_total_ms->store(3000);
  // Starts as true so that the final check shows the loop cleared it.
  l.inputs.playback_idle->store(true);

  asio::io_context io;
  asio::co_spawn(io, audio_level_loop(l.inputs), asio::detached);
  io.poll();  // runs what is ready; no timer has expired
  EXPECT_EQ(
      l.page->events(),
      (std::vector<PageEvent>{{"audio-level", R"({"input":0.5,"output":0.25,"buffer_ms":120,"total_ms":3000})"}}));
  EXPECT_FALSE(l.inputs.playback_idle->load());  // speech is queued
}

TEST(AudioLevelLoop, RaisedFlagEndsTheLoopBeforeItsNextReport) {
  Levels l;
  auto stop = l.inputs.input_stop;
  l.page->on_emit = [&](std::string_view) {
    // The callback runs before the event is recorded, so a count of 2 means that the third report
    // is on its way. The loop finishes that pass, waits once and ends at its next check, which
    // leaves 3.
    if (l.page->count("audio-level") == 2) stop->store(true);  // raised right after the third report goes out
  };
  asio::io_context io;
  asio::co_spawn(io, audio_level_loop(l.inputs), asio::detached);
  io.run();  // returns once the loop has ended
  EXPECT_EQ(l.page->count("audio-level"), 3u);
}

TEST(AudioLevelLoop, WithoutPlayerReportsSilenceAndKeepsPlaybackIdle) {
  Levels l;
  l.inputs.player = nullptr;
  // The cell must be replaced along with the player, because the old one belongs to the player
  // that was just removed.
  l.inputs.output_level = make_input_level();
  auto stop = l.inputs.input_stop;
  // Raised during the first report, so exactly one event is expected.
  l.page->on_emit = [&](std::string_view) { stop->store(true); };
  asio::io_context io;
  asio::co_spawn(io, audio_level_loop(l.inputs), asio::detached);
  io.run();
  EXPECT_EQ(l.page->events(),
            (std::vector<PageEvent>{{"audio-level", R"({"input":0.0,"output":0.0,"buffer_ms":0,"total_ms":0})"}}));
  EXPECT_TRUE(l.inputs.playback_idle->load());
}

// The input's notice (an application that plays nothing the capture can hear) reaches the page once, as an error
// line, while the session and its reports go on.
TEST(AudioLevelLoop, TheInputsNoticeReachesThePageOnce) {
  Levels l;
  std::vector<std::optional<std::string>> notices = {std::nullopt, "nothing to hear", std::nullopt};
  std::size_t asked = 0;
  l.inputs.input_notice = [&]() -> std::optional<std::string> {
    // The loop asks once per pass, four times in all, so the guard answers the fourth question
    // after the list of three is used up.
    return asked < notices.size() ? notices[asked++] : std::nullopt;
  };
  auto stop = l.inputs.input_stop;
  l.page->on_emit = [&](std::string_view) {
    // The callback also runs for the notice itself, but the count is 2 at that point, so the
    // notice does not stop the loop.
    if (l.page->count("audio-level") == 3) stop->store(true);  // raised as the fourth report goes out
  };
  asio::io_context io;
  asio::co_spawn(io, audio_level_loop(l.inputs), asio::detached);
  io.run();
  EXPECT_EQ(l.page->count("audio-level"), 4u);
  EXPECT_EQ(l.page->count("engine-error"), 1u);
  const auto events = l.page->events();
  EXPECT_NE(std::find(events.begin(), events.end(), PageEvent{"engine-error", R"("nothing to hear")"}), events.end());
}

TEST(AudioLevelLoop, StoppedAsAChildTaskItEmitsNothingMore) {
  Levels l;
  l.inputs.period = std::chrono::hours(1);
  asio::io_context io;
  bool joined = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        ChildTask task(co_await asio::this_coro::executor, audio_level_loop(l.inputs));
        co_await task.stop();
        joined = task.finished();
      },
      asio::detached);
  io.run();  // would wait an hour if the task were still sleeping
  EXPECT_TRUE(joined);
  // Zero or one report is right, depending on whether the child's first pass ran before the cancel
  // reached it.
  EXPECT_LE(l.page->count("audio-level"), 1u);
}

}  // namespace
}  // namespace voxantra::testing
