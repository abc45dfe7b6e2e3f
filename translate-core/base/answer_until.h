#pragma once
// Blocking work that a time limit can leave behind. Some calls cannot be interrupted (the system's resolver) or may
// not honour a cancel in time (a D-Bus service that takes its name and never answers). Here the work runs on a
// detached thread of its own; when the limit runs out the waiting coroutine goes on without it, and the thread, once
// its work returns, finds nobody to tell and ends. Neither the wait nor the run time's shutdown ever waits for it.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/thread.h"

namespace voxantra {

namespace answer_until_detail {

using Wake = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// What the thread and the waiting coroutine share. The wake-up channel belongs to the waiter's frame: once the
// waiter has left, the thread touches nothing of the run time (which may be gone by then).
template <class T>
struct Pending {
  std::mutex mutex;
  bool left = false;
  std::optional<T> answer;
  Wake* wake = nullptr;
};

template <class T>
struct LeaveOnExit {
  std::shared_ptr<Pending<T>> pending;
  ~LeaveOnExit() {
    std::lock_guard lock(pending->mutex);
    pending->left = true;
  }
};

}  // namespace answer_until_detail

// Runs `work` on a new thread named `thread_name` and waits for its answer until the time `deadline` answers has
// passed: none then. The deadline may move while the work runs (a limit that pauses while a person answers a
// prompt); it is read again when it was due, and at least every `recheck`. When no thread can be started, answers
// `on_no_thread(reason)`.
template <class T>
boost::asio::awaitable<std::optional<T>> answer_until(std::string thread_name, std::function<T()> work,
                                                      std::function<T(std::string)> on_no_thread,
                                                      std::function<std::chrono::steady_clock::time_point()> deadline,
                                                      std::chrono::milliseconds recheck) {
  namespace asio = boost::asio;
  using namespace answer_until_detail;
  auto ex = co_await asio::this_coro::executor;
  Wake wake(ex, 1);
  auto pending = std::make_shared<Pending<T>>();
  pending->wake = &wake;
  LeaveOnExit<T> leave{pending};  // before `wake` goes, also when the run time drops this frame

  auto thread = spawn_named(std::move(thread_name), [pending, work = std::move(work)] {
    T answer = work();
    std::lock_guard lock(pending->mutex);
    if (pending->left) return;
    pending->answer = std::move(answer);
    (void)pending->wake->try_send(boost::system::error_code{});
  });
  if (!thread) co_return on_no_thread(thread.error());
  thread->detach();

  asio::steady_timer timer(ex);
  for (;;) {
    {
      std::lock_guard lock(pending->mutex);
      if (pending->answer) break;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto due = deadline();
    if (now >= due) break;
    timer.expires_at(due - now > recheck ? now + recheck : due);
    (void)co_await asio::experimental::make_parallel_group(wake.async_receive(asio::deferred),
                                                           timer.async_wait(asio::deferred))
        .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  }

  std::lock_guard lock(pending->mutex);
  pending->left = true;
  std::optional<T> answer = std::move(pending->answer);
  co_return answer;
}

// The same with a fixed deadline.
template <class T>
boost::asio::awaitable<std::optional<T>> answer_until(std::string thread_name, std::function<T()> work,
                                                      std::function<T(std::string)> on_no_thread,
                                                      std::chrono::steady_clock::time_point deadline) {
  std::function<std::chrono::steady_clock::time_point()> fixed = [deadline] { return deadline; };
  // A fixed deadline never moves: reading it again once a day changes nothing.
  std::optional<T> answer = co_await answer_until<T>(std::move(thread_name), std::move(work), std::move(on_no_thread),
                                                     std::move(fixed), std::chrono::hours(24));
  co_return answer;
}

}  // namespace voxantra
