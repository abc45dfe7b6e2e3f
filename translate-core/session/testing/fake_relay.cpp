/*
 * Stands in for the relay by registering fixed answers on a fake server and reading back what that
 * server recorded. Tests can queue replies per route, take the address from server_url, and
 * afterwards inspect the requests by path. Both the default and custom connect replies can be
 * built by connect_reply.
 */
#include "session/testing/fake_relay.h"

#include "base/json_writer.h"

namespace voxantra::testing {

FakeRelay::FakeRelay(FakeHttpsOptions options) : server_(std::move(options)) {
  server_.on("POST", "/v1/connect", [](const RecordedRequest&) { return connect_reply(kSessionId, kLiveKey); });
  server_.on("POST", "/v1/disconnect", [](const RecordedRequest&) { return HttpReply::json(200, "{}"); });
}

std::string FakeRelay::server_url() const {
  std::string base = server_.base_url();
  if (base.starts_with("https://")) return "wss://" + base.substr(8);
  return base;
}

void FakeRelay::queue_connect(HttpReply reply) { server_.queue("POST", "/v1/connect", std::move(reply)); }
void FakeRelay::queue_disconnect(HttpReply reply) { server_.queue("POST", "/v1/disconnect", std::move(reply)); }

// Filters by exact path and keeps the order in which the server lists the requests; the method is
// not looked at.
std::vector<RecordedRequest> FakeRelay::on_path(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<RecordedRequest> FakeRelay::connects() const { return on_path("/v1/connect"); }
std::vector<RecordedRequest> FakeRelay::disconnects() const { return on_path("/v1/disconnect"); }

HttpReply FakeRelay::connect_reply(const std::string& session_id, const std::string& api_key,
                                   const char* scrambled_json) {
  std::string body = "{\"session_id\":" + json::quote(session_id) + ",\"api_key\":" + json::quote(api_key);
  // Inserted as raw JSON, unlike the two quoted members, so a test can send a value of any type.
  // The caller must pass valid JSON, with its own quotes for a string; null leaves the member out.
  if (scrambled_json) body += std::string(",\"api_key_scrambled\":") + scrambled_json;
  body += ",\"expires_in\":3600}";  // the real relay sends members the client does not read
  return HttpReply::json(200, std::move(body));
}

}  // namespace voxantra::testing
