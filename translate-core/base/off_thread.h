#pragma once
// Blocking work awaited from an asynchronous run time without blocking it: the work runs on a short-lived thread of
// its own, and the awaiting coroutine resumes on its own executor with the result. The completion joins the thread
// (which has nothing left to do by then but return).
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/thread.h"

namespace voxantra {

namespace off_thread_detail {

template <class T, class Handler>
struct InFlight {
  explicit InFlight(Handler h) : handler(std::move(h)), work(boost::asio::get_associated_executor(*handler)) {}
  ~InFlight() {
    if (thread.joinable()) thread.detach();  // only when the completion never ran (its executor went away)
  }

  static void complete(std::shared_ptr<InFlight> self, T result) {
    auto executor = self->work.get_executor();
    boost::asio::post(executor, [self = std::move(self), result = std::move(result)]() mutable {
      {
        std::lock_guard lock(self->mutex);  // the starter has stored the thread
        if (self->thread.joinable() && self->thread.get_id() != std::this_thread::get_id()) self->thread.join();
      }
      auto h = std::move(*self->handler);
      self->handler.reset();
      self->work.reset();
      std::move(h)(std::move(result));
    });
  }

  std::mutex mutex;
  std::thread thread;
  std::optional<Handler> handler;
  boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work;
};

}  // namespace off_thread_detail

// Runs `work` on a new thread named `name`; when no thread can be started, resumes with `on_no_thread(reason)`.
template <class T>
boost::asio::awaitable<T> off_thread(std::string name, std::function<T()> work,
                                     std::function<T(std::string)> on_no_thread) {
  auto initiation = [](auto handler, std::string thread_name, std::function<T()> job,
                       std::function<T(std::string)> fallback) {
    using Flight = off_thread_detail::InFlight<T, decltype(handler)>;
    auto flight = std::make_shared<Flight>(std::move(handler));
    std::lock_guard lock(flight->mutex);
    try {
      flight->thread = std::thread([flight, thread_name = std::move(thread_name), job = std::move(job)]() mutable {
        set_current_thread_name(thread_name);
        T result = job();
        job = nullptr;  // what the work holds goes before the caller resumes
        Flight::complete(flight, std::move(result));
      });
    } catch (const std::system_error& e) {
      Flight::complete(flight, fallback(e.what()));
    }
  };
  // The result goes through a named local: GCC 12 mishandles temporaries of a returned awaited expression.
  T result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
      std::move(initiation), boost::asio::use_awaitable, std::move(name), std::move(work), std::move(on_no_thread));
  co_return result;
}

}  // namespace voxantra
