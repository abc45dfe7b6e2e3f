#pragma once
// A LiveConnection in memory, for tests of everything above the transport: the test plays the server by pushing
// frames and reads what the client wrote. Writes can be made to fail or to stall; single-threaded (the test and the
// client share one io_context).
#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "provider/google/connection/async_queue.h"
#include "provider/google/connection/live_connection.h"

namespace voxantra {

class MemoryConnection final : public LiveConnection {
 public:
  explicit MemoryConnection(boost::asio::any_io_executor executor);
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

  const std::vector<std::string>& sent() const { return sent_; }
  bool close_sent() const { return close_sent_; }
  std::size_t timed_out_writes() const { return timed_out_writes_; }

  // --- LiveConnection ---
  boost::asio::awaitable<WriteResult> send_text(std::string text, std::optional<Duration> limit) override;
  boost::asio::awaitable<WireFrame> receive() override;
  boost::asio::awaitable<void> close(Duration limit) override;
  void set_control_listener(std::function<void(WireFrame::Kind)> listener) override;
  bool peer_ended() const override { return *finished_; }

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
  std::size_t timed_out_writes_ = 0;
};

}  // namespace voxantra
