/*
 * Stands in for a server connection without any socket: frames pushed by the test travel through
 * an AsyncQueue to receive(), and successful writes are kept in a list. The counts of pushed and
 * delivered frames decide when the server's close takes effect. From then on, or once a write has
 * failed or timed out, every later write fails.
 */
#include "net/ws/memory_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace voxantra {

namespace asio = boost::asio;

MemoryConnection::MemoryConnection(const asio::any_io_executor& executor)
    : executor_(executor),
      inbox_(AsyncQueue<WireFrame>::create(executor)),
      stall_timer_(std::make_unique<asio::steady_timer>(executor)) {}

// A receive still pending holds its own reference to the queue, so this close wakes it and it
// answers End.
MemoryConnection::~MemoryConnection() { inbox_->close(); }

void MemoryConnection::push(WireFrame frame) {
  ++pushed_;
  (void)inbox_->push(std::move(frame));
}

void MemoryConnection::push_control(WireFrame::Kind kind) {
  if (control_listener_) control_listener_(kind);
}

void MemoryConnection::begin_peer_close(std::string why) {
  peer_close_text_ = std::move(why);
  // With two frames pushed and one delivered this holds 2: the close arrives on the receive call
  // after the second delivery.
  close_after_ = pushed_;
  // A reader already waiting has taken everything before the close: the close arrives now.
  if (*delivered_ >= pushed_) arrive_peer_close();
}

void MemoryConnection::arrive_peer_close() {
  close_after_.reset();
  peer_closing_ = true;
  // Ends a stalled write's wait early; the write then finds peer_closing_ set and reports the
  // close text instead of a time-out.
  stall_timer_->cancel();
}

void MemoryConnection::fail_writes_after(std::size_t after, std::string why) {
  writes_before_failure_ = after;
  failure_text_ = std::move(why);
}

void MemoryConnection::set_control_listener(std::function<void(WireFrame::Kind)> listener) {
  control_listener_ = std::move(listener);
}

namespace {
asio::awaitable<void> wait(asio::steady_timer& timer, std::optional<LiveConnection::Duration> limit) {
  if (limit) {
    timer.expires_after(*limit);
  } else {
    timer.expires_at(asio::steady_timer::time_point::max());
  }
  // Expiry and cancellation both resume here without throwing, so the caller tells them apart by
  // its own state.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}
}  // namespace

asio::awaitable<WriteResult> MemoryConnection::send_text(std::string text, std::optional<Duration> limit) {
  if (peer_closing_) co_return WriteResult::failed(peer_close_text_);
  if (broken_) co_return WriteResult::failed("connection is broken");
  if (writes_before_failure_) {
    // After fail_writes_after(2, why), two writes count down 2, 1 and the third finds 0.
    if (*writes_before_failure_ == 0) {
      broken_ = true;
      co_return WriteResult::failed(failure_text_);
    }
    --*writes_before_failure_;
  }
  if (stall_writes_) {
    co_await wait(*stall_timer_, limit);
    if (peer_closing_) co_return WriteResult::failed(peer_close_text_);
    broken_ = true;
    ++timed_out_writes_;
    co_return WriteResult::timed_out();
  }
  sent_.push_back(std::move(text));
  co_return WriteResult::sent();
}

asio::awaitable<WriteResult> MemoryConnection::send_binary(std::string bytes, std::optional<Duration> limit) {
  // Going through send_text makes binary writes share its failure count and stalls.
  co_return co_await send_text("binary:" + bytes, limit);
}

asio::awaitable<WireFrame> MemoryConnection::receive() {
  // Only shared state is touched after the wait: the connection may be gone by then.
  auto inbox = inbox_;
  auto finished = finished_;
  auto delivered = delivered_;
  // Like a real connection, the server's close frame is read (and answered) by the read that follows the frames
  // sent before it.
  if (close_after_ && *delivered >= *close_after_) arrive_peer_close();
  if (*finished) co_return WireFrame::end();
  auto item = co_await inbox->pop();
  // An abandoned pop also gives none; finished_ stays false, so a later receive can still deliver.
  if (!item) co_return WireFrame::end();
  ++*delivered;
  WireFrame frame = std::move(*item);
  if (frame.kind == WireFrame::Kind::Close || frame.kind == WireFrame::Kind::Error ||
      frame.kind == WireFrame::Kind::End) {
    *finished = true;
  }
  co_return frame;
}

asio::awaitable<void> MemoryConnection::close(Duration limit) {
  if (stall_close_) {
    asio::steady_timer timer(executor_);
    co_await wait(timer, limit);
    co_return;
  }
  close_sent_ = true;
}

}  // namespace voxantra
