/*
 * Frames pushed by a test wait in an async queue until receive() takes them, while control frames
 * go straight to the listener. A received Close, Error or End frame sets the shared finished flag,
 * and later receives answer End without looking at the queue. Writes pass the broken flag, the
 * failure countdown and the stall switch in that order, and a text that passes them is recorded as
 * sent.
 */
#include "provider/google/connection/memory_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace voxantra {

namespace asio = boost::asio;

MemoryConnection::MemoryConnection(asio::any_io_executor executor)
    : executor_(executor), inbox_(AsyncQueue<WireFrame>::create(executor)) {}

MemoryConnection::~MemoryConnection() { inbox_->close(); }

void MemoryConnection::push(WireFrame frame) { (void)inbox_->push(std::move(frame)); }

void MemoryConnection::push_control(WireFrame::Kind kind) {
  if (control_listener_) control_listener_(kind);
}

void MemoryConnection::fail_writes_after(std::size_t after, std::string why) {
  writes_before_failure_ = after;
  failure_text_ = std::move(why);
}

void MemoryConnection::set_control_listener(std::function<void(WireFrame::Kind)> listener) {
  control_listener_ = std::move(listener);
}

namespace {
// The timer's error code comes back as a value, so a cancelled wait ends quietly instead of
// throwing.
asio::awaitable<void> wait(asio::any_io_executor ex, std::optional<LiveConnection::Duration> limit) {
  asio::steady_timer timer(ex);
  if (limit) {
    timer.expires_after(*limit);
  } else {
    timer.expires_at(asio::steady_timer::time_point::max());
  }
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}
}  // namespace

asio::awaitable<WriteResult> MemoryConnection::send_text(std::string text, std::optional<Duration> limit) {
  if (broken_) co_return WriteResult::failed("connection is broken");
  if (writes_before_failure_) {
    if (*writes_before_failure_ == 0) {
      broken_ = true;
      co_return WriteResult::failed(failure_text_);
    }
    // After fail_writes_after(1, ...) the first write lowers 1 to 0 and goes on; the second finds
    // 0, fails and leaves the connection broken.
    --*writes_before_failure_;
  }
  if (stall_writes_) {
    co_await wait(executor_, limit);
    broken_ = true;
    ++timed_out_writes_;
    co_return WriteResult::timed_out();
  }
  sent_.push_back(std::move(text));
  co_return WriteResult::sent();
}

asio::awaitable<WireFrame> MemoryConnection::receive() {
  // Only shared state is touched after the wait: the connection may be gone by then.
  auto inbox = inbox_;
  auto finished = finished_;
  if (*finished) co_return WireFrame::end();
  auto item = co_await inbox->pop();
  // A pop without an item also gives End but leaves the finished flag alone, so peer_ended() stays
  // false.
  if (!item) co_return WireFrame::end();
  WireFrame frame = std::move(*item);
  if (frame.kind == WireFrame::Kind::Close || frame.kind == WireFrame::Kind::Error ||
      frame.kind == WireFrame::Kind::End) {
    *finished = true;
  }
  co_return frame;
}

asio::awaitable<void> MemoryConnection::close(Duration limit) {
  if (stall_close_) {
    co_await wait(executor_, limit);
    co_return;
  }
  close_sent_ = true;
}

}  // namespace voxantra
