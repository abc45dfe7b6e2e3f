#pragma once
// The book a scripted test server keeps: the scripts waiting for the next connections, and what each accepted
// connection recorded. The server's thread writes, the test reads and waits; every member is thread-safe.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace voxantra::testing {

template <class Script, class Recording>
class ScriptedConnections {
 public:
  void add(Script script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }

  // For a connection just accepted: its script (a default one once the queue is empty) and its recording's index.
  std::pair<Script, std::size_t> accept() {
    std::lock_guard lock(mutex_);
    Script script;
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
    recorded_.emplace_back();
    return {std::move(script), recorded_.size() - 1};
  }

  template <class F>
  void update(std::size_t index, F&& change) {
    {
      std::lock_guard lock(mutex_);
      change(recorded_[index]);
    }
    changed_.notify_all();
  }

  Recording snapshot(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return recorded_[index];
  }

  std::vector<Recording> all() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

  // Waits until `done` holds for the recordings, at most `limit`; answers whether it held.
  bool wait_for(const std::function<bool(const std::vector<Recording>&)>& done, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(recorded_); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Script> scripts_;
  std::vector<Recording> recorded_;
};

}  // namespace voxantra::testing
