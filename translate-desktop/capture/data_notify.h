#pragma once
// A wake-up signal from the capture thread to the consumer's asynchronous run time that keeps one permit: a signal
// given while nobody waits is stored for the next waiter.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>

namespace voxantra {

class DataNotify {
 public:
  // From any thread.
  void notify();
  // True when a stored or arriving signal ended the wait; false when `timeout` passed first or the wait was
  // cancelled. The waiter's executor must run one handler at a time (one thread or a strand).
  boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration timeout);

 private:
  struct Waiter;
  std::mutex mutex_;
  bool permit_ = false;
  // The current wait. Only its coroutine owns it, so nothing of the consumer's run time outlives the wait; the
  // executor is used only while the registration stands, which the wait withdraws before it goes away.
  std::weak_ptr<Waiter> waiter_;
  const Waiter* waiter_id_ = nullptr;
  boost::asio::any_io_executor waiter_executor_;
};

}  // namespace voxantra
