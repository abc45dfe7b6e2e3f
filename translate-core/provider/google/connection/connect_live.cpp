/*
 * Runs one connection attempt from the client's address data to the session result. connect_live
 * copies the client's data into a request, opens the WebSocket, logs the answer with its header
 * values masked, and hands the connection to serve_connection. That runs the session, notes
 * whether the peer had already ended, closes, and only then decides whether an empty handle means
 * success or a lost connection.
 */
#include "provider/google/connection/connect_live.h"

#include <algorithm>
#include <filesystem>

#include "base/log.h"
#include "base/paths.h"
#include "net/ws/tls_websocket.h"

namespace voxantra {
namespace {

constexpr auto kLog = logging::target::kGoogleClient;

// Matches parts of the lowered name, so "Set-Cookie" is caught by "cookie" and "WWW-Authenticate"
// by "authenticate". The unsigned char parameter matters: std::tolower is undefined for negative
// values.
bool is_credential_header(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view word : {"cookie", "authorization", "authenticate", "token", "api-key", "apikey", "secret"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

bool printable(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

}  // namespace

std::string header_log_value(std::string_view name, std::string_view value) {
  // Tested before the name, so an unprintable credential shows as "?" and not as the mask.
  if (!printable(value)) return "?";
  if (is_credential_header(name)) return "[redacted]";
  return std::string(value);
}

boost::asio::awaitable<SessionResult> serve_connection(LiveConnection& connection, LiveSessionInputs& inputs,
                                                       const LiveSessionRunner& runner) {
  return serve_connection(connection, inputs, runner, ConnectionLimits());
}

boost::asio::awaitable<SessionResult> serve_connection(LiveConnection& connection, LiveSessionInputs& inputs,
                                                       const LiveSessionRunner& runner, ConnectionLimits limits) {
  SessionResult result = co_await runner(connection, inputs);
  // Taken before our own close, whose answer a still pending receive would also see as the server's end.
  const bool server_ended = connection.peer_ended();
  // Awaited after a runner error too, so a failed session also closes its connection.
  co_await connection.close(limits.close);
  // A server that drops the conversation without a way back is a failure, not a finished session.
  if (result.ok() && !result.value() && server_ended && !stop_requested(inputs.stop_flag)) {
    co_return make_err(CoreError::network(std::string(kConnectionLostText)));
  }
  // Runner errors arrive here unchanged, as do a handle, an end of our own and a stop.
  co_return result;
}

boost::asio::awaitable<SessionResult> connect_live(const LiveClient& client, LiveSessionInputs& inputs,
                                                   const LiveSessionRunner& runner) {
  return connect_live(client, inputs, runner, ConnectionLimits());
}

boost::asio::awaitable<SessionResult> connect_live(const LiveClient& client, LiveSessionInputs& inputs,
                                                   const LiveSessionRunner& runner, ConnectionLimits limits) {
  std::error_code ignored;
  // With the error_code overload a folder that cannot be made does not throw, and the attempt goes
  // on.
  std::filesystem::create_directories(paths::diagnostic_base() / paths::kDiagnosticFolder, ignored);
  VOX_LOG_INFO(kLog, "Connecting to Voxantra Live API...");
  VOX_LOG_DEBUG(kLog, "[Voxantra] Connecting to: {}", client.url_without_query());

  TlsWebSocketRequest request;
  request.host = client.host();
  request.port = client.port();
  request.host_header = client.host_header();
  request.target = client.target();
  request.ca_pem = client.ca_pem();
  request.connect_limit = limits.connect;
  auto opened = co_await open_tls_websocket(std::move(request));
  if (!opened) {
    std::string text = "[Voxantra] WebSocket connect FAILED: " + opened.error();
    VOX_LOG_ERROR(kLog, "{}", text);
    co_return make_err(CoreError::network(std::move(text)));
  }
  VOX_LOG_INFO(kLog, "[Voxantra] Connected! Status: {}", opened->answer.status);
  for (const auto& [name, value] : opened->answer.headers) {
    VOX_LOG_DEBUG(kLog, "[Voxantra] Header: {}: {}", name, header_log_value(name, value));
  }
  auto connection = std::move(opened->connection);
  // Awaited here and not passed on, because this frame owns the connection that serve_connection
  // uses by reference.
  co_return co_await serve_connection(*connection, inputs, runner, limits);
}

}  // namespace voxantra
