#include "session/engine_thread.h"

#include "base/thread.h"

namespace voxantra {

EngineThread::EngineThread(std::thread thread) : state_(std::make_shared<State>()) {
  state_->thread = std::move(thread);
  if (!state_->thread.joinable()) state_->ended = true;
}

EngineThread::~EngineThread() {
  std::unique_lock lock(state_->mutex);
  if (joiner_.joinable()) {
    if (state_->ended) {
      lock.unlock();
      joiner_.join();
    } else {
      joiner_.detach();  // it owns a share of the state and ends with the engine thread
    }
  } else if (state_->thread.joinable()) {
    state_->thread.detach();
  }
}

void EngineThread::start_joiner() {
  if (joiner_.joinable() || state_->ended) return;
  joiner_ = std::thread([state = state_] {
    set_current_thread_name("engine-join");
    state->thread.join();  // a body that ended by a fault is joined like any other
    {
      std::lock_guard lock(state->mutex);
      state->ended = true;
    }
    state->ended_cv.notify_all();
  });
}

bool EngineThread::wait_for(std::chrono::nanoseconds limit) {
  std::unique_lock lock(state_->mutex);
  start_joiner();
  return state_->ended_cv.wait_for(lock, limit, [&] { return state_->ended; });
}

void EngineThread::wait() {
  std::unique_lock lock(state_->mutex);
  start_joiner();
  state_->ended_cv.wait(lock, [&] { return state_->ended; });
}

}  // namespace voxantra
