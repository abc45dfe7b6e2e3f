#pragma once
// A wake-up signal from the capture thread to the consumer's asynchronous run time that keeps one permit: a signal
// given while nobody waits is stored for the next waiter.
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
  std::shared_ptr<Waiter> waiter_;
};

}  // namespace voxantra
