#pragma once
// One text frame to the live model, with an optional time limit.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "base/result.h"
#include "error/core_error.h"
#include "net/ws/live_connection.h"
#include "provider/google/live/loop_timer.h"

namespace voxantra {

// A failed or timed-out write is a Network error that ends the connection: an abandoned write may leave half a
// frame on the wire, which corrupts every later frame. The limit is handed to the connection and also measured on
// the loop's timer, so either clock ends the wait.
boost::asio::awaitable<Status<CoreError>> write_frame(LiveConnection& connection, LoopTimer& timer, std::string text,
                                                      std::optional<LiveConnection::Duration> limit);

std::string write_timeout_text(LiveConnection::Duration limit);

}  // namespace voxantra
