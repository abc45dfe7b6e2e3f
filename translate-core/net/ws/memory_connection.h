#pragma once
// A LiveConnection in memory, for tests of everything above the transport: the test plays the server by pushing
// frames and reads what the client wrote. Writes can be made to fail or to stall; single-threaded (the test and the
// client share one io_context).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "net/ws/async_queue.h"
#include "net/ws/live_connection.h"

namespace voxantra {

class MemoryConnection final : public LiveConnection {
 public:
  explicit MemoryConnection(const boost::asio::any_io_executor& executor);
  ~MemoryConnection() override;

  // --- the server's side ---
  void push(WireFrame frame);               // delivered by receive() in order
  void push_control(WireFrame::Kind kind);  // a ping or pong: goes to the control listener
  void end_stream() { push(WireFrame::end()); }
  // The next writes from now on: the first `after` succeed, then every write fails with `why`.
  void fail_writes_after(std::size_t after, std::string why);
  // Writes from now on never finish (a stalled peer): a write with a limit times out, one without waits for ever.
  void stall_writes(bool stall) { stall_writes_ = stall; }
  void stall_close(bool stall) { stall_close_ = stall; }
  // The server's close frame arrives after the frames pushed so far: once the client's reader has taken those,
  // peer_ended() turns true and a stalled write and every later write fail with `why`, as a real connection's
  // writes do while the close is answered. The Close item itself is pushed separately (or never).
  void begin_peer_close(std::string why = "Operation canceled");

  const std::vector<std::string>& sent() const { return sent_; }
  bool close_sent() const { return close_sent_; }
  std::size_t timed_out_writes() const { return timed_out_writes_; }

  // --- LiveConnection ---
  boost::asio::awaitable<WriteResult> send_text(std::string text, std::optional<Duration> limit) override;
  // Recorded in sent() as "binary:" followed by the bytes.
  boost::asio::awaitable<WriteResult> send_binary(std::string bytes, std::optional<Duration> limit) override;
  boost::asio::awaitable<WireFrame> receive() override;
  boost::asio::awaitable<void> close(Duration limit) override;
  void set_control_listener(std::function<void(WireFrame::Kind)> listener) override;
  bool peer_ended() const override { return *finished_ || peer_closing_; }

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<AsyncQueue<WireFrame>> inbox_;
  std::function<void(WireFrame::Kind)> control_listener_;
  std::vector<std::string> sent_;
  std::optional<std::size_t> writes_before_failure_;
  std::string failure_text_;
  bool broken_ = false;
  std::shared_ptr<bool> finished_ = std::make_shared<bool>(false);  // shared with a receive that outlives us
  bool stall_writes_ = false;
  bool stall_close_ = false;
  bool close_sent_ = false;
  bool peer_closing_ = false;
  std::string peer_close_text_;
  std::optional<std::size_t> close_after_;  // frames pushed before the server's close frame
  std::size_t pushed_ = 0;
  std::shared_ptr<std::size_t> delivered_ = std::make_shared<std::size_t>(0);
  void arrive_peer_close();
  std::unique_ptr<boost::asio::steady_timer> stall_timer_;
  std::size_t timed_out_writes_ = 0;
};

}  // namespace voxantra
