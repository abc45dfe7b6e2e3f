#pragma once
// ChildTask: a task that a session routine starts beside itself on its own run time and always cancels and awaits
// before it returns, so no task of a session outlives the routine or touches its released state.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

namespace voxantra {

class ChildTask {
 public:
  // Starts `work` on `executor` (which runs on one thread: the engine's run time).
  ChildTask(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> work);
  // A task still running is asked to cancel; it cannot be awaited here. Routines call stop() first.
  ~ChildTask();
  ChildTask(const ChildTask&) = delete;
  ChildTask& operator=(const ChildTask&) = delete;

  // Asks the task to end (terminal cancellation at its current or next wait), then waits until it has ended.
  boost::asio::awaitable<void> stop();
  bool finished() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace voxantra
