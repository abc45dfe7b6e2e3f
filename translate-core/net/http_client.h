#pragma once
// HttpClient: one HTTP(S) exchange at a time, behind a small interface so that the relay, text-to-speech, sign-in
// and the updater share one configured transport (libcurl in production) and tests can stand in fakes.
// `perform` blocks its calling thread; code on an asynchronous run time awaits `http_send`, which runs the exchange
// on a thread of its own and resumes on the caller's executor.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace voxantra {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;  // sent in this order
  std::string body;     // raw bytes; sent when not empty (and always for POST)
  // Whole exchange, from sending to having read the reply's body; zero means no limit.
  std::chrono::milliseconds timeout{0};
  // Connecting (TCP and TLS); zero means the client's default.
  std::chrono::milliseconds connect_timeout{0};
  // Aborts the exchange when fewer than `low_speed_bytes` per second arrive for `low_speed_time`; zero time: never.
  std::uint32_t low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  // With `on_body`: told the final reply's status and announced length (0 when none) before its first body piece;
  // false aborts.
  std::function<bool(int status, std::uint64_t content_length)> on_head;
  // When set, the reply's body goes here piece by piece instead of into HttpResponse::body; false aborts.
  std::function<bool(std::string_view)> on_body;
  // Download progress: bytes of the body so far and the announced total (0 when unknown).
  std::function<void(std::uint64_t received, std::uint64_t total)> on_progress;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // of the final reply, in arrival order
  std::string body;

  // The first header of that name (compared case-insensitively).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind { InvalidRequest, Connect, Tls, Timeout, Transfer, Aborted };
  Kind kind = Kind::Transfer;
  std::string message;  // names the step and the address without its query
};

using HttpResult = Result<HttpResponse, HttpError>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResult perform(const HttpRequest& request) = 0;
};

struct HttpClientOptions {
  // Trust only this CA (PEM) instead of the system store; tests use the CA they made.
  std::optional<std::string> ca_pem;
  std::string user_agent = "Voxantra/1.0";
};

// The libcurl client: system trust store, peer and host verification, proxies from the environment, no
// "Expect: 100-continue", never verbose, redirects followed only to https.
std::shared_ptr<HttpClient> make_http_client(HttpClientOptions options = {});

// Runs `request` on its own thread and resumes the awaiting coroutine on its executor with the outcome; the run
// time keeps serving other work meanwhile.
boost::asio::awaitable<HttpResult> http_send(std::shared_ptr<HttpClient> client, HttpRequest request);

// The standard reason phrase of a status ("Internal Server Error"), or "<unknown status code>".
std::string_view reason_phrase(int status);

// The body as text: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE) first and removed, else the charset of the
// Content-Type header, else UTF-8; an unknown charset reads as UTF-8; invalid sequences become U+FFFD.
std::string body_text(const HttpResponse& response);

}  // namespace voxantra
