#pragma once
// One WebSocket connection to the live model as the session loop sees it, whatever carries it (TLS in production,
// memory in tests). Everything runs on the connection's executor; one receive and one send (or close) may be
// pending at the same time. A pending TLS receive cannot be abandoned: it ends when the connection closes or is
// dropped.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/ws/wire_frame.h"

namespace voxantra {

struct WriteResult {
  enum class Kind { Sent, TimedOut, Failed };
  Kind kind = Kind::Sent;
  std::string error;  // the connection's description of the failure ("timed out" for TimedOut)

  bool ok() const { return kind == Kind::Sent; }
  static WriteResult sent() { return {Kind::Sent, {}}; }
  static WriteResult timed_out() { return {Kind::TimedOut, "timed out"}; }
  static WriteResult failed(std::string why) { return {Kind::Failed, std::move(why)}; }
  friend bool operator==(const WriteResult&, const WriteResult&) = default;
};

class LiveConnection {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~LiveConnection() = default;

  // Writes one text frame. With a limit, a write still unfinished when it runs out answers TimedOut; the
  // connection is then broken (a half-written frame corrupts every later one) and later writes fail.
  virtual boost::asio::awaitable<WriteResult> send_text(std::string text, std::optional<Duration> limit) = 0;
  // The same for one binary frame (raw audio of the speech-to-text provider).
  virtual boost::asio::awaitable<WriteResult> send_binary(std::string bytes, std::optional<Duration> limit) = 0;

  // The next item from the server: Text, Binary, Close (with its frame or none), Error (a read failure) or End.
  // After a Close, an Error or End every further call answers End. Pings and pongs do not end a receive: they go
  // to the control listener.
  virtual boost::asio::awaitable<WireFrame> receive() = 0;

  // Sends a close frame and flushes it, waiting at most `limit`; does not wait for the server's answering close.
  // Failures and the time limit are ignored.
  virtual boost::asio::awaitable<void> close(Duration limit) = 0;

  // Called on the connection's executor with WireFrame::Kind::Ping or Pong for every control frame that arrives
  // while a receive is pending (a sign of life of the server).
  virtual void set_control_listener(std::function<void(WireFrame::Kind)> listener) = 0;

  // True once the server's close frame arrived, or a receive answered Close, Error or End, before our own close
  // began: the server closed the connection or it dropped. A write that fails after that failed because of it.
  virtual bool peer_ended() const = 0;
};

}  // namespace voxantra
