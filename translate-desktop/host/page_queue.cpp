/*
 * Turns replies and events into JSON texts, queues them under one mutex and joins them into an
 * array on draining. A load counter, raised when a page goes or a new one comes, tells stale
 * replies from current ones. The pull side pairs its oldest held request with a batch, both when a
 * request arrives and after a wake.
 */
#include "host/page_queue.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "shell/page_events.h"

namespace voxantra {

namespace {

// Events sent many times a second whose newest payload says all the older ones did.
constexpr std::array<std::string_view, 2> kFrequentEvents = {page_events::kAudioLevel.name,
                                                             page_events::kUpdateProgress.name};

bool is_frequent(std::string_view event) {
  return std::find(kFrequentEvents.begin(), kFrequentEvents.end(), event) != kFrequentEvents.end();
}

}  // namespace

std::uint64_t PageQueue::load() const {
  std::lock_guard lock(mutex_);
  return load_;
}

void PageQueue::push_reply(const PageCall& call, const Reply& reply) {
  json::Value m = json::object();
  m.add("kind", "reply").add("id", call.id);
  if (!call.page_load.empty()) m.add("load", call.page_load);
  m.add("ok", reply.ok());
  if (reply.ok()) m.add("value", reply.value());
  else m.add("error", reply.error());
  push(Message{json::write_compact(m), call.load, {}});
}

void PageQueue::push_event(std::string_view event, const json::Value& payload) {
  json::Value m = json::object();
  m.add("kind", "event").add("event", std::string(event)).add("payload", payload);
  push(Message{json::write_compact(m), std::nullopt, std::string(event)});
}

void PageQueue::push(Message message) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Compared under the lock that guards load_, so a page change cannot slip between check and
    // queueing: with load_ at 3, a reply for load 2 is dropped.
    if (message.reply_load && *message.reply_load != load_) return;
    if (page_gone_ && is_frequent(message.event)) {
      std::erase_if(messages_, [&](const Message& m) { return m.event == message.event; });
    }
    messages_.push_back(std::move(message));
    // The flag stays set until the next drain, so ten pushes before it cause one wake.
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  // Called without the lock, as a wake that drained at once would lock mutex_ twice.
  if (wake && wake_) wake_();
}

std::string PageQueue::drain() {
  std::deque<Message> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(messages_);
    wake_pending_ = false;
  }
  if (batch.empty()) return {};
  std::string out = "[";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) out += ',';
    out += batch[i].text;
  }
  out += ']';
  return out;
}

// Takes no lock itself: the caller must hold mutex_.
void PageQueue::drop_replies_before(std::uint64_t load) {
  std::erase_if(messages_, [load](const Message& m) { return m.reply_load && *m.reply_load < load; });
}

void PageQueue::page_gone() {
  std::lock_guard lock(mutex_);
  ++load_;
  page_gone_ = true;
  drop_replies_before(load_);
  // What waits already is thinned the same way: only the newest of each frequent event stays.
  std::deque<Message> kept;
  std::vector<std::string> seen;
  // Walks from the newest, so the first one met of a frequent event is kept: level 1, state, level
  // 2 leaves state, level 2.
  for (auto m = messages_.rbegin(); m != messages_.rend(); ++m) {
    if (is_frequent(m->event)) {
      if (std::find(seen.begin(), seen.end(), m->event) != seen.end()) continue;
      seen.push_back(m->event);
    }
    kept.push_front(std::move(*m));
  }
  messages_.swap(kept);
}

void PageQueue::new_page() {
  std::lock_guard lock(mutex_);
  ++load_;
  if (page_gone_) drop_replies_before(load_);
  else messages_.clear();
  page_gone_ = false;
}

void PagePull::request(Answer answer) {
  pending_.push_back(std::move(answer));
  if (pending_.size() > kMaxHeld) {
    // Taken out before it is called, so a request() made from inside the answer finds it gone.
    Answer oldest = std::move(pending_.front());
    pending_.pop_front();
    oldest("");
  }
  deliver();
}

void PagePull::deliver() {
  // Checked before draining, which would empty the queue with no request to carry the batch.
  if (pending_.empty()) return;
  std::string batch = queue_.drain();
  if (batch.empty()) return;
  Answer oldest = std::move(pending_.front());
  pending_.pop_front();
  oldest(std::move(batch));
}

void PagePull::reset() {
  pending_.clear();
  queue_.new_page();
}

void PagePull::page_gone() {
  pending_.clear();
  queue_.page_gone();
}

}  // namespace voxantra
