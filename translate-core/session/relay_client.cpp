/*
 * Builds the relay's HTTP requests, checks where they may go, and turns the connect reply into a
 * session id and a live-model key. Connect, disconnect and the stuck-session report each test the
 * address before a key enters a request, then wipe their own copy of the key once the request
 * holds it. The two ways of reporting a normal end first claim a shared flag, so just one of them
 * sends; the stuck-session report leaves that claim to its caller.
 */
#include "session/relay_client.h"

#include <boost/url/parse.hpp>

#include <cstdlib>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "net/http_fields.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kConnectPath = "/v1/connect";
constexpr std::string_view kDisconnectPath = "/v1/disconnect";

// The key is copied into the Authorization header, so the caller can wipe its own copy as soon as
// this returns.
HttpRequest relay_post(std::string url, const std::string& bearer_key, const json::Value& body,
                       std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + bearer_key}, {"Content-Type", "application/json"}};
  request.body = json::write_sorted(body);
  request.timeout = timeout;
  return request;
}

// The last member of that name, as a typical JSON object reader keeps it.
const json::Value* member(const json::Value& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& [key, value] : v.as_object()) {
    if (key == name) found = &value;
  }
  return found;
}

// A missing member and one of another type both give an empty string: {"session_id":5} reads as
// "", not as an error.
std::string string_member(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m && m->is_string() ? m->as_string() : std::string();
}

// The reply as the trace shows it: without the live-model key.
std::string reply_for_trace(json::Value reply) {
  if (reply.is_object()) {
    auto& members = reply.as_object();
    // Removes every "api_key" member, not just the last one that member() would pick, so a
    // repeated key cannot slip into the trace.
    std::erase_if(members, [](const json::Member& m) { return m.first == "api_key"; });
  }
  return json::write_compact(reply);
}

bool is_loopback_host(const boost::urls::url_view& url) {
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4: return url.host_ipv4_address().is_loopback();
    case boost::urls::host_type::ipv6: return url.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name: return http_fields::ascii_lower(url.host_name()) == "localhost";
    default: return false;
  }
}

HttpRequest disconnect_request(const std::string& base_url, const std::string& bearer_key,
                               const std::string& session_id, std::uint64_t seconds,
                               std::chrono::milliseconds timeout) {
  json::Value body = json::object();
  body.add("seconds", seconds).add("session_id", session_id);
  return relay_post(base_url + std::string(kDisconnectPath), bearer_key, body, timeout);
}

}  // namespace

std::optional<std::string> descramble_key(std::string_view) { return std::nullopt; }

std::optional<std::string> relay_url_setting() {
  // A variable that is set but empty counts as unset, so it cannot replace the page's address with
  // nothing.
  const char* url = std::getenv(kRelayUrlVariable);
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

std::string relay_http_url(std::string_view url) {
  constexpr std::string_view kWss = "wss://";
  if (url.size() >= kWss.size() && http_fields::ascii_lower(url.substr(0, kWss.size())) == kWss) {
    return "https://" + std::string(url.substr(kWss.size()));
  }
  return std::string(url);
}

std::string relay_base(std::string_view server_url) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  return relay_http_url(server_url);
}

bool is_allowed_relay_base(std::string_view base_url) {
  auto parsed = boost::urls::parse_absolute_uri(base_url);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return false;
  const std::string scheme = http_fields::ascii_lower(parsed->scheme());
  if (scheme == "https") return true;
  return scheme == "http" && is_loopback_host(*parsed);
}

RelayClient::RelayClient(std::shared_ptr<HttpClient> http, RelayLimits limits, KeyDescrambler descrambler)
    : http_(std::move(http)), limits_(limits), descrambler_(std::move(descrambler)) {}

RelayClient make_relay_client() { return RelayClient(make_http_client()); }

// The strings are taken by value so that they live in the coroutine's frame and stay valid while
// it is suspended.
asio::awaitable<Result<RelayConnection, std::string>> RelayClient::connect(std::string server_url, std::string api_key,
                                                                           std::string platform) {
  const std::string base = relay_base(server_url);
  if (!is_allowed_relay_base(base)) {
    wipe_secret(api_key);
    co_return make_err("Connect request failed: the relay address must be an https URL: " +
                       logging::url_without_query(base));
  }
  json::Value body = json::object();
  body.add("platform", platform);
  HttpRequest request = relay_post(base + std::string(kConnectPath), api_key, body, limits_.request_timeout);
  wipe_secret(api_key);
  HttpResult sent = co_await http_send(http_, std::move(request));
  if (!sent) co_return make_err("Connect request failed: " + sent.error().message);
  HttpResponse& reply = sent.value();

  if (reply.status < 200 || reply.status > 299) {
    // The quote is taken from the body, so it has to come before the wipe on the next step.
    std::string text = quoted_body(reply);  // the page shows it: a few lines, never the whole body
    wipe_secret(reply.body);
    co_return make_err("Connect failed (" + std::to_string(reply.status) + " " +
                       std::string(reason_phrase(reply.status)) + "): " + text);
  }
  auto parsed = json::parse(reply.body);
  // The body may hold the live key and is wiped whether or not it parsed; the parsed value is used
  // afterwards and so must own its text.
  wipe_secret(reply.body);
  if (!parsed)
    co_return make_err("Parse connect response failed: error decoding response body: " + parsed.error().message);

  RelayConnection connection;
  connection.session_id = string_member(*parsed, "session_id");
  connection.live_key = string_member(*parsed, "api_key");
  const json::Value* scrambled = member(*parsed, "api_key_scrambled");
  // Only the JSON literal true asks for descrambling. The string "true", false or a missing member
  // leaves the key as it came.
  if (scrambled && scrambled->is_bool() && scrambled->as_bool()) {
    std::optional<std::string> key = descrambler_(connection.live_key);
    if (!key) {
      co_return make_err(
          std::string("Parse connect response failed: the relay sent a scrambled live-model key, "
                      "which this build cannot read"));
    }
    // The scrambled text is wiped before the assignment replaces it, while the string still holds
    // it.
    wipe_secret(connection.live_key);
    connection.live_key = std::move(*key);
    wipe_secret(*key);
  }
  // The parsed reply is moved away here, so this must stay after the last read of it; the id and
  // the key were copied out above.
  VOX_LOG_TRACE(logging::target::kEngine, "[CONNECT] Full response: {}", reply_for_trace(std::move(*parsed)));
  co_return connection;
}

asio::awaitable<void> RelayClient::disconnect(std::shared_ptr<std::atomic<bool>> disconnect_reported,
                                              std::string base_url, std::string api_key, std::string session_id,
                                              std::uint64_t seconds) {
  // The claim comes first, so a refused address also uses up the session's one report. A caller
  // that finds the flag already raised sends nothing.
  if (!claim_disconnect_report(*disconnect_reported) || !is_allowed_relay_base(base_url)) {
    wipe_secret(api_key);
    co_return;
  }
  HttpRequest request = disconnect_request(base_url, api_key, session_id, seconds, limits_.request_timeout);
  wipe_secret(api_key);
  HttpResult outcome = co_await http_send(http_, std::move(request));
  if (outcome) wipe_secret(outcome->body);  // dropped unread
}

// Blocks in perform() instead of suspending, so it needs no running io_context. The answer tells
// who holds the claim, not whether the relay was reached: a refused address or a failed request
// still gives true.
bool report_session_end_now(HttpClient& http, const RelaySession& record, std::atomic<bool>& disconnect_reported,
                            std::uint64_t seconds, std::chrono::milliseconds limit) {
  if (!claim_disconnect_report(disconnect_reported)) return false;
  if (!is_allowed_relay_base(record.base_url)) return true;
  HttpRequest request = disconnect_request(record.base_url, record.bearer_key, record.session_id, seconds, limit);
  HttpResult outcome = http.perform(request);
  // The request stays in this function rather than being moved into http_send, so the bearer key
  // in its headers is wiped here.
  for (auto& header : request.headers) wipe_secret(header.second);
  if (outcome) wipe_secret(outcome->body);
  return true;
}

asio::awaitable<void> report_stuck_session(std::shared_ptr<HttpClient> http, std::string url, std::string bearer_key,
                                           std::string session_id, std::uint64_t seconds) {
  return report_stuck_session(std::move(http), std::move(url), std::move(bearer_key), std::move(session_id), seconds,
                              RelayLimits());
}

asio::awaitable<void> report_stuck_session(std::shared_ptr<HttpClient> http, std::string url, std::string bearer_key,
                                           std::string session_id, std::uint64_t seconds, RelayLimits limits) {
  // The check gets the full request URL here, not a base; it looks at scheme and host only, so the
  // path makes no difference.
  if (!is_allowed_relay_base(url)) {
    wipe_secret(bearer_key);
    co_return;
  }
  json::Value body = json::object();
  body.add("reason", "ui_stuck").add("seconds", seconds).add("session_id", session_id);
  HttpRequest request = relay_post(std::move(url), bearer_key, body, limits.report_timeout);
  wipe_secret(bearer_key);
  HttpResult outcome = co_await http_send(std::move(http), std::move(request));
  if (outcome) wipe_secret(outcome->body);
}

}  // namespace voxantra
