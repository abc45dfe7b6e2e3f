#pragma once
// Opening a WebSocket over TLS: name lookup, TCP, TLS with peer and host-name verification (and SNI for names),
// the upgrade request with its five fields in order, all within one time limit (the lookup included: see
// name_lookup.h). The library behind it stays in tls_websocket.cpp.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/ws/live_connection.h"
#include "net/ws/name_lookup.h"

namespace voxantra {

struct TlsWebSocketRequest {
  std::string host;  // name or IP address: TCP, certificate check and SNI
  std::uint16_t port = 443;
  std::string host_header;            // value of "Host"
  std::string target;                 // path and query
  std::optional<std::string> ca_pem;  // trust anchors; none means the system trust store
  std::chrono::milliseconds connect_limit{15'000};
  NameLookup lookup;                    // empty: the system's resolver, and none at all for an address
  std::uint64_t max_message_bytes = 0;  // a longer incoming message is a read error; 0: the library's default
};

struct UpgradeAnswer {
  std::string status;                                        // "101 Switching Protocols"
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

struct OpenedWebSocket {
  std::unique_ptr<LiveConnection> connection;
  UpgradeAnswer answer;
};

// The open connection, or the WebSocket client's description of the failure ("HTTP error: 401 Unauthorized",
// "Connection timed out", the TLS library's text for a refused certificate, ...). Runs on the calling coroutine's
// executor; the connection's operations must run there too.
boost::asio::awaitable<Result<OpenedWebSocket, std::string>> open_tls_websocket(TlsWebSocketRequest request);

}  // namespace voxantra
