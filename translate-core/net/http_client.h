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

// What an answer read into memory may hold: a JSON answer of the services fits in far less.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
// An error answer (status outside 200..299) is kept this far; the rest is not read.
inline constexpr std::size_t kMaxErrorAnswerBytes = std::size_t{64} << 10;
// An error text quotes this much of an answer's body at most.
inline constexpr std::size_t kQuotedBodyBytes = 200;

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
  // Offers every content coding the client can decode (the body arrives decoded); off: the body as sent.
  bool accept_encoding = true;
  // With `on_body`: told the final reply's status and announced length (0 when none) before its first body piece;
  // false aborts.
  std::function<bool(int status, std::uint64_t content_length)> on_head;
  // When set, the reply's body goes here piece by piece instead of into HttpResponse::body; false aborts.
  std::function<bool(std::string_view)> on_body;
  // Without `on_body`: a successful reply whose body (counted after content decoding) grows past this fails with
  // an error that names the limit; an error reply's body is cut at `max_error_body` and the exchange ends there.
  std::size_t max_body = kMaxAnswerBytes;
  std::size_t max_error_body = kMaxErrorAnswerBytes;
  // Download progress: bytes of the body so far and the announced total (0 when unknown).
  std::function<void(std::uint64_t received, std::uint64_t total)> on_progress;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;  // of the final reply, in arrival order
  std::string body;
  bool body_cut = false;  // an error reply's body was longer than the request's `max_error_body`

  // The first header of that name (compared case-insensitively).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind { InvalidRequest, Connect, Tls, Timeout, Transfer, Aborted, TooLarge };
  Kind kind = Kind::Transfer;
  std::string message;  // names the step and the address without its query
  int status = 0;       // the reply's status when one had arrived (TooLarge)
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

// Outside text for an error message: at most kQuotedBodyBytes, cut between characters and marked with "…" when
// there was more (or when `more` says the text itself was already cut).
std::string quoted_excerpt(std::string text, bool more = false);
// The body as text (as `body_text`), quoted as `quoted_excerpt` does.
std::string quoted_body(const HttpResponse& response);

// A byte count as an error text shows a limit: "1 MiB", "64 KiB", "300 bytes".
std::string size_text(std::uint64_t bytes);

}  // namespace voxantra
