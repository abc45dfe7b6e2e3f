#pragma once
// The join handle of a session's engine thread, waited for by a helper thread so that a waiter can give up after a
// time limit and come back later: the thread stays joinable by whoever waits next.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace voxantra {

class EngineThread {
 public:
  explicit EngineThread(std::thread thread);
  // Releases the handle without waiting: a thread still running is left to end on its own.
  ~EngineThread();
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

  // Waits until the thread has ended, at most `limit`; answers whether it has.
  bool wait_for(std::chrono::nanoseconds limit);
  // Waits without a limit.
  void wait();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    std::thread thread;
  };
  void start_joiner();  // under state_->mutex

  std::shared_ptr<State> state_;
  std::thread joiner_;
};

}  // namespace voxantra
