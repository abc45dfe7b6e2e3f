#pragma once
// The relay client: turns the user's API key into a relay session and a live-model key at the start of a session,
// tells the relay how long the session lasted at its end, and reports a session whose UI stopped responding.
// Requests are POSTs under the relay base with the API key as bearer token and compact JSON bodies with members in
// ascending order. No key, and no relay answer's "api_key", ever reaches a log line.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret.h"
#include "net/http_client.h"
#include "session/relay_session.h"

namespace voxantra {

struct RelayLimits {
  // Whole exchange, reply body included, of the connect and disconnect requests.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // Whole exchange of the stuck-session report.
  std::chrono::milliseconds report_timeout{std::chrono::seconds(10)};
};

// Turns the key the relay marked scrambled back into the live-model key; nothing when it cannot.
using KeyDescrambler = std::function<std::optional<std::string>(std::string_view scrambled)>;

// This build knows no scrambling scheme: it answers nothing, so a scrambled key fails the connect instead of
// reaching the live model wrong.
std::optional<std::string> descramble_key(std::string_view scrambled);

struct RelayConnection {
  std::string session_id;
  std::string live_key;
  ~RelayConnection() { wipe_secret(live_key); }
};

class RelayClient {
 public:
  explicit RelayClient(std::shared_ptr<HttpClient> http, RelayLimits limits = {},
                       KeyDescrambler descrambler = descramble_key);

  // POST {base}/v1/connect with {"platform"}; the error is the text the UI shows.
  boost::asio::awaitable<Result<RelayConnection, std::string>> connect(std::string server_url, std::string api_key,
                                                                       std::string platform);
  // POST {base}/v1/disconnect with {"seconds","session_id"} unless `disconnect_reported` was already claimed (by
  // this session's end or the stuck-session report); the outcome is dropped.
  boost::asio::awaitable<void> disconnect(std::shared_ptr<std::atomic<bool>> disconnect_reported, std::string base_url,
                                          std::string api_key, std::string session_id, std::uint64_t seconds);

  const RelayLimits& limits() const { return limits_; }

 private:
  std::shared_ptr<HttpClient> http_;
  RelayLimits limits_;
  KeyDescrambler descrambler_;
};

// The relay client of one session run, trusting the system's certificate store.
RelayClient make_relay_client();

// The relay address that replaces the page's serverUrl: the environment's VOXANTRA_RELAY_URL (a test or a staging
// run points the app at another relay with it); nothing when unset.
inline constexpr const char* kRelayUrlVariable = "VOXANTRA_RELAY_URL";
std::optional<std::string> relay_url_setting();

// The relay base of a server URL: trailing "/" removed, then `relay_http_url`.
std::string relay_base(std::string_view server_url);
// A leading "wss://" scheme becomes "https://"; nothing else changes.
std::string relay_http_url(std::string_view url);
// Relay requests go to https only, or to plain http on the loopback (tests).
bool is_allowed_relay_base(std::string_view base_url);

// The stuck-session report: POST `url` with {"reason":"ui_stuck","seconds","session_id"}; logs nothing, reports
// nothing. The caller claims `disconnect_reported` first. The form without limits is a plain function that builds
// them: a defaulted class argument of a coroutine is a temporary in the caller's co_await, which GCC 12 may
// destroy twice.
boost::asio::awaitable<void> report_stuck_session(std::shared_ptr<HttpClient> http, std::string url,
                                                  std::string bearer_key, std::string session_id, std::uint64_t seconds,
                                                  RelayLimits limits);
boost::asio::awaitable<void> report_stuck_session(std::shared_ptr<HttpClient> http, std::string url,
                                                  std::string bearer_key, std::string session_id,
                                                  std::uint64_t seconds);

// Tells the relay, on the calling thread and within `limit`, that the session of `record` ended after `seconds`,
// unless its end was reported already; for a process that is about to end. The outcome is dropped. Answers whether
// this call claimed the report (false: another party had claimed it).
bool report_session_end_now(HttpClient& http, const RelaySession& record, std::atomic<bool>& disconnect_reported,
                            std::uint64_t seconds, std::chrono::milliseconds limit);

// Claims the one report of a relay session's end: true for the first caller only.
inline bool claim_disconnect_report(std::atomic<bool>& disconnect_reported) {
  return !disconnect_reported.exchange(true);
}

}  // namespace voxantra
