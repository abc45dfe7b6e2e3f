#include "host/page_queue.h"

#include <utility>

#include "base/json_writer.h"

namespace voxantra {

void PageQueue::push_reply(std::uint64_t id, const Reply& reply) {
  json::Value m = json::object();
  m.add("kind", "reply").add("id", id).add("ok", reply.ok());
  if (reply.ok()) m.add("value", reply.value());
  else m.add("error", reply.error());
  push(json::write_compact(m));
}

void PageQueue::push_event(std::string_view event, const json::Value& payload) {
  json::Value m = json::object();
  m.add("kind", "event").add("event", std::string(event)).add("payload", payload);
  push(json::write_compact(m));
}

void PageQueue::push(std::string message) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake && wake_) wake_();
}

std::string PageQueue::drain() {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(messages_);
    wake_pending_ = false;
  }
  if (batch.empty()) return {};
  std::string out = "[";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i) out += ',';
    out += batch[i];
  }
  out += ']';
  return out;
}

void PagePull::request(Answer answer) {
  pending_.push_back(std::move(answer));
  if (pending_.size() > kMaxHeld) {
    Answer oldest = std::move(pending_.front());
    pending_.pop_front();
    oldest("");
  }
  deliver();
}

void PagePull::deliver() {
  if (pending_.empty()) return;
  std::string batch = queue_.drain();
  if (batch.empty()) return;
  Answer oldest = std::move(pending_.front());
  pending_.pop_front();
  oldest(std::move(batch));
}

void PagePull::reset() {
  pending_.clear();
  (void)queue_.drain();
}

}  // namespace voxantra
