#pragma once
// CaptureSignal: a wake-up from a capture thread to the one coroutine that consumes its audio. Signalling neither
// locks nor allocates (it adds to a kernel event counter), so an audio callback may give it. A wait ends at a signal
// given after the wait began, or at the time limit; the consumer looks at the audio before each wait, so a signal
// given while nobody waits needs no keeping.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace voxantra {

class CaptureSignal {
 public:
  CaptureSignal();
  ~CaptureSignal();
  CaptureSignal(const CaptureSignal&) = delete;
  CaptureSignal& operator=(const CaptureSignal&) = delete;

  // From any thread.
  void signal() noexcept;
  // True when a signal came, false when `timeout` passed first or the wait was cancelled. One waiter at a time, on
  // an executor that runs one handler at a time. Without an event counter it answers true after a short pause.
  boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration timeout);

  struct Watch;

 private:
  int fd_ = -1;  // the event counter
  // The counter as watched by the waiter's run time: registered once per run time rather than once per wait, and
  // released by the run time's shutdown when the run time goes first.
  std::shared_ptr<Watch> watch_;
};

}  // namespace voxantra
