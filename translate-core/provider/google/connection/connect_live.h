#pragma once
// One connection attempt: open the TLS WebSocket to the live model, hand it to the session runner, close it when
// the runner ends (at most the close limit), and answer the runner's result.
#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "provider/google/connection/connection_limits.h"
#include "provider/google/connection/live_client.h"
#include "provider/google/connection/live_session_inputs.h"

namespace voxantra {

// Connection failures (name lookup, TCP, TLS, the upgrade, the connect limit) give Network "[Voxantra] WebSocket
// connect FAILED: {}". A connection that the server closed or dropped while the runner held no resumption handle
// gives Network kConnectionLostText instead of success, so the run retries and finally reports it.
// The limits travel by value: the frame keeps its own copy however the call is awaited.
boost::asio::awaitable<SessionResult> connect_live(const LiveClient& client, LiveSessionInputs& inputs,
                                                   const LiveSessionRunner& runner, ConnectionLimits limits);
boost::asio::awaitable<SessionResult> connect_live(const LiveClient& client, LiveSessionInputs& inputs,
                                                   const LiveSessionRunner& runner);

// The same over an already open connection: the runner, the close, the lost-connection rule. The connection's
// opening is the caller's.
boost::asio::awaitable<SessionResult> serve_connection(LiveConnection& connection, LiveSessionInputs& inputs,
                                                       const LiveSessionRunner& runner, ConnectionLimits limits);
boost::asio::awaitable<SessionResult> serve_connection(LiveConnection& connection, LiveSessionInputs& inputs,
                                                       const LiveSessionRunner& runner);

inline constexpr std::string_view kConnectionLostText = "Connection lost before the server gave a resumption handle";

// An answer header value as it may be logged: "?" when not printable ASCII, a mask for credentials.
std::string header_log_value(std::string_view name, std::string_view value);

}  // namespace voxantra
