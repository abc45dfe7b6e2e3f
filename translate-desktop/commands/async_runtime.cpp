/*
 * Starts the pool on the first request for the executor and winds it down in the destructor. Impl
 * holds the io_context, the work guard and the threads together: each thread runs through a
 * pointer to it, so all must be joined before it is freed.
 */
#include "commands/async_runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/thread.h"

namespace voxantra {

struct AsyncRuntime::Impl {
  explicit Impl(std::size_t n) : thread_count(n) {}

  void start() {
    // The guard comes before the threads: without it io.run() would return at once in a thread
    // that found no task queued.
    work.emplace(boost::asio::make_work_guard(io));
    for (std::size_t i = 0; i < thread_count; ++i) {
      auto t = spawn_named("async-rt-" + std::to_string(i), [this] { io.run(); });
      if (t) {
        threads.push_back(std::move(t).value());
      } else {
        VOX_LOG_ERROR(logging::target::kApp, "async run time: cannot start a thread: {}", t.error());
      }
    }
  }

  std::size_t thread_count;
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
  std::once_flag started;
};

AsyncRuntime::AsyncRuntime(std::size_t threads) : impl_(std::make_unique<Impl>(std::max<std::size_t>(threads, 1))) {}

AsyncRuntime::~AsyncRuntime() {
  impl_->work.reset();
  // stop() makes run() return even with tasks still waiting; resetting the guard alone would let
  // them finish first.
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
}

boost::asio::any_io_executor AsyncRuntime::executor() {
  std::call_once(impl_->started, [this] { impl_->start(); });
  return impl_->io.get_executor();
}

std::size_t AsyncRuntime::default_thread_count() {
  // hardware_concurrency() gives 0 when the count is unknown, which becomes 2; 6 stays 6 and 16
  // becomes 8.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

}  // namespace voxantra
