#pragma once
// A fake relay for tests of the session engine: the fake HTTP(S) server with the relay's two routes, POST
// /v1/connect and POST /v1/disconnect. Unless a test queues other replies, a connect is answered with a session id
// and a live-model key, a disconnect with an empty object.
#include <string>
#include <vector>

#include "net/testing/fake_https_server.h"

namespace voxantra::testing {

class FakeRelay {
 public:
  static constexpr const char* kSessionId = "relay-session-1";
  static constexpr const char* kLiveKey = "live-key-1";

  explicit FakeRelay(FakeHttpsOptions options = {});

  // The serverUrl the page would send: "wss://127.0.0.1:{port}" (or "http://..." without TLS).
  std::string server_url() const;
  // The relay base the client derives from it.
  std::string base_url() const { return server_.base_url(); }
  const std::string& ca_pem() const { return server_.ca_pem(); }

  void queue_connect(HttpReply reply);
  void queue_disconnect(HttpReply reply);

  std::vector<RecordedRequest> connects() const;
  std::vector<RecordedRequest> disconnects() const;
  FakeHttpsServer& server() { return server_; }

  // A connect reply with these members (written only when given).
  static HttpReply connect_reply(const std::string& session_id, const std::string& api_key,
                                 const char* scrambled_json = nullptr);

 private:
  std::vector<RecordedRequest> on_path(std::string_view path) const;
  FakeHttpsServer server_;
};

}  // namespace voxantra::testing
