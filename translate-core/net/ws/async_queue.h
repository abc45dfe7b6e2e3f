#pragma once
// AsyncQueue<T>: an unbounded queue that any thread may push to and one coroutine pops from on the queue's
// executor. A pending pop may be abandoned (per-operation cancellation, as when it loses a wait on several
// sources) without losing a value: values leave the queue only in the step that completes a pop with them.
// (Boost 1.81's asio channels leave a buffered channel refusing sends after a cancelled receive, hence this.)
// The executor must run on one thread, as the engine thread's run time does. The queue may outlive its executor's
// run time (a sender kept by another thread after the session ended): it owns no I/O object, only the pending pop's
// timer lives in that pop, on the executor.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace voxantra {

template <class T>
class AsyncQueue : public std::enable_shared_from_this<AsyncQueue<T>> {
 public:
  static std::shared_ptr<AsyncQueue> create(boost::asio::any_io_executor executor) {
    return std::shared_ptr<AsyncQueue>(new AsyncQueue(std::move(executor)));
  }

  // False once the queue is closed. Safe from any thread.
  bool push(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      items_.push_back(std::move(value));
    }
    wake();
    return true;
  }

  // Pops still deliver what was queued before the close, then answer none. Safe from any thread.
  void close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    wake();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // The next value if one is queued, without waiting.
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.front()));
    items_.pop_front();
    return value;
  }

  // The next value, or none once closed and drained. One pop at a time.
  boost::asio::awaitable<std::optional<T>> pop() {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!items_.empty()) {
          std::optional<T> value(std::move(items_.front()));
          items_.pop_front();
          co_return value;
        }
        if (closed_) co_return std::nullopt;
      }
      // Checking and starting the wait happen in one step on the executor's thread, and a push wakes the wait
      // through that same executor, so no push can slip between them.
      boost::asio::steady_timer wakeup(executor_, boost::asio::steady_timer::time_point::max());
      const Waiting waiting(waiting_, wakeup);
      // A wake-up and an abandoned pop both end the wait as cancelled; only the latter leaves a cancelled state.
      (void)co_await wakeup.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      auto state = co_await boost::asio::this_coro::cancellation_state;
      if (state.cancelled() != boost::asio::cancellation_type::none) co_return std::nullopt;
    }
  }

 private:
  // Publishes the pending pop's timer for wake() while the pop waits; both run on the executor's thread.
  class Waiting {
   public:
    Waiting(boost::asio::steady_timer*& slot, boost::asio::steady_timer& timer) : slot_(slot) { slot_ = &timer; }
    ~Waiting() { slot_ = nullptr; }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    boost::asio::steady_timer*& slot_;
  };

  explicit AsyncQueue(const boost::asio::any_io_executor& executor) : executor_(executor) {}

  void wake() {
    boost::asio::post(executor_, [weak = this->weak_from_this()] {
      if (auto self = weak.lock(); self && self->waiting_ != nullptr) self->waiting_->cancel();
    });
  }

  boost::asio::any_io_executor executor_;
  boost::asio::steady_timer* waiting_ = nullptr;  // only touched on the executor's thread
  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace voxantra
