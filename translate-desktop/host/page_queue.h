#pragma once
// The one ordered queue from the back end to the page: command answers and events leave in the order they were
// queued. Pushing never blocks on anything but the queue's own short lock, and never touches application state.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "shell/events.h"
#include "shell/invoke.h"

namespace voxantra {

class PageQueue {
 public:
  // `wake` asks the page's thread to call drain(); it is called once per batch, from whichever thread pushed first.
  explicit PageQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push_reply(std::uint64_t id, const Reply& reply);
  void push_event(std::string_view event, const json::Value& payload);

  // Everything queued so far as one JSON array text; "" when nothing is waiting.
  std::string drain();

 private:
  void push(std::string message);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::deque<std::string> messages_;
  bool wake_pending_ = false;
};

// Events to the page through the queue.
class PageEmitter final : public EventEmitter {
 public:
  explicit PageEmitter(std::shared_ptr<PageQueue> queue) : queue_(std::move(queue)) {}
  bool emit(std::string_view event, json::Value payload) override {
    queue_->push_event(event, payload);
    return true;
  }

 private:
  std::shared_ptr<PageQueue> queue_;
};

}  // namespace voxantra
