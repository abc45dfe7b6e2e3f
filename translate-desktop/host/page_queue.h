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

// The page's requests for its next batch (main thread only). Every call the page makes is such a request, and the
// page keeps one more out while none of its calls waits, so a batch reaches the page as data, as the answer of a
// request, without the host having a script compiled and run there. Requests are answered oldest first; what is
// queued while none is out waits for the next one.
class PagePull {
 public:
  // Hands one batch (a JSON array text; "" for nothing) to the page as the answer of its request.
  using Answer = std::function<void(std::string batch)>;
  // Requests held at most; past this the oldest is answered with nothing (the page has enough others out).
  static constexpr std::size_t kMaxHeld = 8;

  explicit PagePull(PageQueue& queue) : queue_(queue) {}

  void request(Answer answer);
  // After the queue's wake: answers the oldest request with what is queued; without one, everything waits.
  void deliver();
  // A new page is loading: the old page's requests and what was queued for it are dropped.
  void reset();
  std::size_t held() const { return pending_.size(); }

 private:
  PageQueue& queue_;
  std::deque<Answer> pending_;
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
