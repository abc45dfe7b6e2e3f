#include "base/off_thread.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/testing/thread_watch.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using testing::thread_named;
using testing::wait_until;

struct SetOnExit {
  std::atomic<bool>* flag;
  ~SetOnExit() { flag->store(true); }
};

TEST(OffThread, ResumesTheWaiterWithTheResult) {
  asio::io_context io;
  int answer = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        answer = co_await off_thread<int>(
            "vox-answer", [] { return 42; }, [](const std::string&) { return -1; });
      },
      asio::detached);
  io.run();
  EXPECT_EQ(answer, 42);
}

// The application closing during a download, or a session's run time ending during its stop's wait: the run time
// goes while the work still runs (or after the work's end was queued but before it ran). The work's end must touch
// nothing of the gone run time; the waiter is dropped with it, never resumed.
TEST(OffThread, ARunTimeDestroyedWithWorkInFlightIsLeftAlone) {
  for (const bool work_ends_first : {false, true}) {
    SCOPED_TRACE(work_ends_first ? "work ended, its completion queued" : "work still running");
    const std::string name = work_ends_first ? "vox-slow-b" : "vox-slow-a";
    auto io = std::make_unique<asio::io_context>();
    std::atomic<bool> started{false}, release{false}, finished{false}, resumed{false}, frame_gone{false};
    asio::co_spawn(
        *io,
        [&]() -> asio::awaitable<void> {
          SetOnExit gone{&frame_gone};
          (void)co_await off_thread<int>(
              name,
              [&] {
                started = true;
                wait_until([&] { return release.load(); });
                std::this_thread::sleep_for(300ms);
                finished = true;
                return 1;
              },
              [](const std::string&) { return -1; });
          resumed = true;
        },
        asio::detached);
    std::thread runner([&] { io->run(); });
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    io->stop();  // as the application's run time and the engine thread's do when they end
    runner.join();
    if (work_ends_first) {
      release = true;
      ASSERT_TRUE(wait_until([&] { return finished.load() && !thread_named(name); }));
    }
    io.reset();
    EXPECT_TRUE(frame_gone) << "the waiting coroutine went with its run time";
    release = true;
    ASSERT_TRUE(wait_until([&] { return finished.load() && !thread_named(name); }));
    EXPECT_FALSE(resumed);
  }
}

}  // namespace
}  // namespace voxantra
