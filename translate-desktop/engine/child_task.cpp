/*
 * Runs a coroutine beside its owner and lets the owner cancel it and wait for its end. The
 * constructor spawns the work with a cancellation slot, and the completion handler marks the
 * shared state finished and wakes stop(). The flags have no lock, so everything must happen on the
 * executor's one thread.
 */
#include "engine/child_task.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

#include "base/log.h"

namespace voxantra {

namespace asio = boost::asio;

// Owned jointly by the ChildTask and the completion handler, so the handler can still write here
// after the ChildTask is gone.
struct ChildTask::State {
  explicit State(const asio::any_io_executor& ex) : finished_signal(ex) {}
  asio::cancellation_signal cancel;
  asio::steady_timer finished_signal;
  bool finished = false;
  bool cancel_sent = false;

  void request_cancel() {
    // Makes repeated requests harmless, such as stop() followed by the destructor.
    if (finished || cancel_sent) return;
    cancel_sent = true;
    cancel.emit(asio::cancellation_type::terminal);
  }
};

ChildTask::ChildTask(const asio::any_io_executor& executor, asio::awaitable<void> work)
    : state_(std::make_shared<State>(executor)) {
  asio::co_spawn(executor, std::move(work),
                 asio::bind_cancellation_slot(state_->cancel.slot(), [state = state_](const std::exception_ptr& e) {
                   state->finished = true;
                   state->finished_signal.cancel();
                   if (!e || state->cancel_sent) return;  // a cancelled wait ends the task by an exception
                   try {
                     std::rethrow_exception(e);
                   } catch (const std::exception& ex) {
                     VOX_LOG_ERROR(logging::target::kApp, "[ENGINE] Session task failed: {}", ex.what());
                   } catch (...) {
                     VOX_LOG_ERROR(logging::target::kApp, "[ENGINE] Session task failed");
                   }
                 }));
}

ChildTask::~ChildTask() { state_->request_cancel(); }

bool ChildTask::finished() const { return state_->finished; }

asio::awaitable<void> ChildTask::stop() {
  state_->request_cancel();
  // The timer never expires by itself; the completion handler cancels it, and as_tuple turns that
  // into a value instead of an exception. The flag is set before the timer is cancelled, so the
  // loop ends on waking, and a task that has already finished causes no wait.
  while (!state_->finished) {
    state_->finished_signal.expires_at(asio::steady_timer::time_point::max());
    (void)co_await state_->finished_signal.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace voxantra
