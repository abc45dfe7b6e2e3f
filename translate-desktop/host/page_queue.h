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

// The page's standing request for its next batch (main thread only). The page keeps one request out; it is answered
// with what is queued as soon as anything is, so a batch reaches the page as data, without the host having a script
// compiled and run there. What is queued while no request stands waits for the next one.
class PagePull {
 public:
  // Hands one batch (a JSON array text; "" for nothing) to the page as the answer of its request.
  using Answer = std::function<void(std::string batch)>;

  explicit PagePull(PageQueue& queue) : queue_(queue) {}

  // The page asks for its next batch. An older request still standing (a page has only one out) is answered with
  // nothing.
  void request(Answer answer);
  // After the queue's wake: answers the standing request with what is queued; without one, everything waits.
  void deliver();
  // A new page is loading: the old page's request and what was queued for it are dropped.
  void reset();
  bool standing() const { return static_cast<bool>(pending_); }

 private:
  PageQueue& queue_;
  Answer pending_;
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
