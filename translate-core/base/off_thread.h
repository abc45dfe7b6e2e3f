#pragma once
// Blocking work awaited from an asynchronous run time without blocking it: the work runs on a short-lived thread of
// its own, and the awaiting coroutine resumes on its own executor with the result. The completion joins the thread
// (which has nothing left to do by then but return).
//
// A run time may be destroyed while such work is still running (the application closes during a download, a
// session's run time ends during its stop's wait). Each run time has an `OffThreadLedger` service that knows its
// work in flight; when the run time shuts down, the ledger abandons every flight: the waiting coroutine is dropped
// with the run time, and the thread, when its work ends, finds nothing to resume and touches nothing of the run time.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace voxantra {

namespace off_thread_detail {

// What a ledger can do to a flight: drop its waiter and its hold on the run time.
class Abandonable {
 public:
  virtual ~Abandonable() = default;
  virtual void abandon() = 0;
};

// The flights of one run time, abandoned when it shuts down. A service of the run time: it shuts down before the
// run time's scheduler, so a flight that posted its completion before being abandoned posted into a live queue.
class OffThreadLedger final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit OffThreadLedger(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {}

  // False once the run time is shutting down: the caller abandons the flight itself.
  bool add(const std::shared_ptr<Abandonable>& flight) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    std::erase_if(flights_, [](const std::weak_ptr<Abandonable>& f) { return f.expired(); });
    flights_.push_back(flight);
    return true;
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<Abandonable>> flights;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      flights.swap(flights_);
    }
    for (auto& weak : flights) {
      if (auto flight = weak.lock()) flight->abandon();
    }
  }

  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::weak_ptr<Abandonable>> flights_;
};

// Moves the value out, leaving `from` empty (handlers and work guards cannot be assigned or swapped).
template <class V>
std::optional<V> take(std::optional<V>& from) {
  std::optional<V> out;
  if (from) out.emplace(std::move(*from));
  from.reset();
  return out;
}

template <class T, class Handler>
struct InFlight final : Abandonable {
  using Guard = boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>>;
  explicit InFlight(Handler h)
      : handler(std::move(h)), work(std::in_place, boost::asio::get_associated_executor(*handler)) {}
  ~InFlight() override {
    if (thread.joinable()) thread.detach();  // the completion never ran: the run time went away first
  }

  // Registers with the run time of the handler's executor; called on that run time, so it is alive.
  static void enlist(const std::shared_ptr<InFlight>& self) {
    auto executor = self->work->get_executor();
    boost::asio::execution_context& context = boost::asio::query(executor, boost::asio::execution::context);
    if (!boost::asio::use_service<OffThreadLedger>(context).add(self)) self->abandon();
  }

  static void complete(std::shared_ptr<InFlight> self, T result) {
    std::lock_guard lock(self->mutex);
    if (self->abandoned) return;  // the run time is gone or going: nobody waits
    // Still enlisted, so the run time's scheduler lives until this lock is released.
    auto executor = self->work->get_executor();
    boost::asio::post(executor, [self, result = std::move(result)]() mutable {
      std::unique_lock resuming(self->mutex);  // the starter has stored the thread
      if (self->abandoned || !self->handler) return;
      if (self->thread.joinable() && self->thread.get_id() != std::this_thread::get_id()) self->thread.join();
      std::optional<Handler> h = take(self->handler);
      std::optional<Guard> held = take(self->work);
      resuming.unlock();
      held.reset();
      std::move (*h)(std::move(result));
    });
  }

  void abandon() override {
    std::unique_lock lock(mutex);
    abandoned = true;
    std::optional<Handler> h = take(handler);
    std::optional<Guard> held = take(work);
    lock.unlock();
    // Dropped outside the lock: destroying the waiter posts the destruction of its frame to the (still living)
    // run time, which discards it as it discards every other unfinished handler.
  }

  std::mutex mutex;
  bool abandoned = false;
  std::thread thread;
  std::optional<Handler> handler;
  std::optional<Guard> work;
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
    Flight::enlist(flight);
    std::optional<std::string> no_thread;
    {
      std::lock_guard lock(flight->mutex);  // the completion joins the thread only once it is stored
      try {
        flight->thread = std::thread([flight, thread_name = std::move(thread_name), job = std::move(job)]() mutable {
          set_current_thread_name(thread_name);
          T result = job();
          job = nullptr;  // what the work holds goes before the caller resumes
          Flight::complete(flight, std::move(result));
        });
      } catch (const std::system_error& e) {
        no_thread = e.what();
      }
    }
    if (no_thread) Flight::complete(flight, fallback(*no_thread));
  };
  // The result goes through a named local: GCC 12 mishandles temporaries of a returned awaited expression.
  T result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(T)>(
      std::move(initiation), boost::asio::use_awaitable, std::move(name), std::move(work), std::move(on_no_thread));
  co_return result;
}

}  // namespace voxantra
