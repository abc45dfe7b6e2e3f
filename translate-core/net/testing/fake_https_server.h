#pragma once
// A scriptable HTTP server for tests: HTTPS on 127.0.0.1 (port chosen by the system) with a certificate from a CA
// made at test time, or plain HTTP on the loopback. It records every request as it arrived (method, target, each
// header in order, the head's exact bytes, the raw body, the arrival time) and answers each with a scripted reply:
// any status, headers and body bytes, a chunked body, delays before the head or between body bytes or chunks, a
// hang, a connection reset. Runs on its own thread; every accessor is thread-safe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace voxantra::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;       // path and query as sent
  std::string path;         // target without its query
  Headers headers;          // in the order sent, values without surrounding blanks
  std::string raw_head;     // request line and header lines exactly as received, through the blank line
  std::string body;         // raw bytes
  std::string server_name;  // the TLS server name the client asked for (SNI); empty for plain HTTP
  std::chrono::steady_clock::time_point arrived_at;  // when the whole request had been read

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string reason;  // empty: the standard phrase
  Headers headers;     // sent as given; Content-Length is added unless `chunks` or `no_length` say otherwise
  std::string body;
  std::vector<std::string> chunks;  // when not empty: the body sent with chunked transfer coding, one chunk each
  // When not empty: a chunked body that never ends, this chunk again and again until the client goes away.
  std::string endless_chunk;
  bool no_length = false;  // the body ends when the connection closes
  // When not empty (and no `chunks`): the body is these parts, written one by one `delay_between_chunks` apart
  // under one Content-Length.
  std::vector<std::string> pieces;
  std::chrono::milliseconds delay_before_head{0};
  std::chrono::milliseconds delay_between_body_bytes{0};  // the body is written byte by byte with this pause
  std::chrono::milliseconds delay_between_chunks{0};
  bool hang = false;   // reads the request, then never answers (until the client goes away)
  bool reset = false;  // reads the request, then resets the connection without a word
  std::optional<std::size_t> reset_after_body_bytes;  // sends the head and this many body bytes, then resets

  static HttpReply json(int status, std::string body);
  static HttpReply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
};

using RequestHandler = std::function<HttpReply(const RecordedRequest&)>;

struct FakeHttpsOptions {
  bool tls = true;
  std::vector<std::string> certificate_hosts{"127.0.0.1", "localhost"};
  // The server presents a certificate from a CA other than the one `ca_pem` gives clients.
  bool foreign_certificate = false;
};

class FakeHttpsServer {
 public:
  explicit FakeHttpsServer(FakeHttpsOptions options = {});
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:{port}" (or "http://..." without TLS).
  std::string base_url() const;
  // The CA clients are to trust.
  const std::string& ca_pem() const;

  // Replies queued for one method and path (query ignored) are used first, in order; then the route's handler;
  // a request that matches neither is answered 404.
  void queue(std::string method, std::string path, HttpReply reply);
  void on(std::string method, std::string path, RequestHandler handler);

  std::vector<RecordedRequest> requests() const;
  // Waits until `done` holds for the recorded requests, at most `limit`; answers whether it held.
  bool wait_for(const std::function<bool(const std::vector<RecordedRequest>&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Connections that are still open (a hung reply counts until its client goes away).
  std::size_t open_connections() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace voxantra::testing
