#pragma once
// LiveClient: the address of the live model's streaming endpoint with the live-model key in its query, built once
// per provider run. The host is a setting (VOXANTRA_LIVE_HOST, "host" or "host:port"); tests point it at 127.0.0.1
// and give their own trust anchors instead of the system store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "error/core_error.h"

namespace voxantra {

inline constexpr std::string_view kDefaultLiveHost = "generativelanguage.googleapis.com";
inline constexpr std::string_view kLivePath =
    "/ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent";
inline constexpr const char* kLiveHostVariable = "VOXANTRA_LIVE_HOST";

struct LiveEndpoint {
  std::string host{kDefaultLiveHost};  // "host" or "host:port"
  // PEM trust anchors used instead of the system trust store (tests).
  std::optional<std::string> ca_pem;

  // The default endpoint, with the host taken from VOXANTRA_LIVE_HOST when set and not empty.
  static LiveEndpoint from_environment();
};

class LiveClient {
 public:
  // Forms "wss://{host}{path}?key={key}" with the key percent-encoded as a query component and parses it. A URL
  // that cannot be parsed gives Network with the parser's description. Logs the URL without its query.
  static Result<LiveClient, CoreError> create(std::string_view key,
                                              LiveEndpoint endpoint = LiveEndpoint::from_environment());

  ~LiveClient();
  LiveClient(LiveClient&&) noexcept = default;
  LiveClient& operator=(LiveClient&&) noexcept = default;
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> explicit_port() const { return port_; }
  std::uint16_t port() const { return port_.value_or(443); }
  // "host", or "host:port" when the URL names a port.
  std::string host_header() const;
  // The request target: path and query (the query carries the key: never log it).
  const std::string& target() const { return target_; }
  // What may be logged of the address.
  const std::string& url_without_query() const { return url_for_log_; }
  const std::optional<std::string>& ca_pem() const { return ca_pem_; }

 private:
  LiveClient() = default;
  std::string host_;  // for name lookup and the certificate check
  std::string host_for_header_;
  std::optional<std::uint16_t> port_;
  std::string target_;
  std::string url_for_log_;
  std::optional<std::string> ca_pem_;
};

// The key as a query component: everything but the unreserved characters percent-encoded.
std::string encode_query_component(std::string_view text);

}  // namespace voxantra
