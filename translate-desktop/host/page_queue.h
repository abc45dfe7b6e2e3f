#pragma once
// The one ordered queue from the back end to the page: command answers and events leave in the order they were
// queued. Pushing never blocks on anything but the queue's own short lock, and never touches application state.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "shell/events.h"
#include "shell/invoke.h"

namespace voxantra {

// One call of the page. A page loaded again numbers its calls from 1 again, so an id alone does not tell a call of
// this load from one of an earlier load that is still running: `load` is the host's count of the page's loads when
// the call came, `page_load` the page's own name for its load, written into the answer for the page to check.
struct PageCall {
  std::uint64_t load = 0;
  std::uint64_t id = 0;
  std::string page_load;
};

class PageQueue {
 public:
  // `wake` asks the page's thread to call drain(); it is called once per batch, from whichever thread pushed first.
  explicit PageQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // The page load that calls arriving now belong to.
  std::uint64_t load() const;
  // An answer to a call of an earlier load is dropped: that page is gone.
  void push_reply(const PageCall& call, const Reply& reply);
  void push_event(std::string_view event, const json::Value& payload);

  // Everything queued so far as one JSON array text; "" when nothing is waiting.
  std::string drain();

  // The page's process ended: answers to its calls are dropped, and until a page loads again the queue does not grow
  // with the frequent events (a newer level or progress event replaces the one waiting); nothing else is dropped.
  void page_gone();
  // A new page is loading. What was queued for the page before it is dropped, unless that page had gone: then the
  // events queued since wait for the new page (the answers to the gone page's calls are dropped all the same).
  void new_page();

 private:
  struct Message {
    std::string text;
    std::optional<std::uint64_t> reply_load;  // for an answer, the load of its call
    std::string event;                        // for an event, its name
  };

  void push(Message message);
  void drop_replies_before(std::uint64_t load);

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<Message> messages_;
  std::uint64_t load_ = 1;
  bool page_gone_ = false;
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
  // A new page is loading: the old page's requests are dropped, and what was queued for it (PageQueue::new_page).
  void reset();
  // The page's process ended: its requests can carry nothing any more, so what is queued from now on waits for the
  // page loaded next.
  void page_gone();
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
