/*
 * Answers real HTTP/1.1 connections with replies a test has scripted. Each accepted connection
 * runs as a coroutine on the server thread: read a request, record it, choose a reply, write it,
 * and go round again until one side ends the connection. The test's thread reaches the same
 * queues, handlers and recordings through the public methods, so one mutex guards them and a
 * condition variable wakes waiting tests. The request loop and the reply writer are templates over
 * the stream, which lets TLS and plain sockets share them.
 */
#include "net/testing/fake_https_server.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "net/http_client.h"
#include "net/http_fields.h"
#include "net/testing/fake_tls_server.h"

namespace voxantra::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::as_tuple;
using asio::use_awaitable;

namespace {

// Tested between reads, so the buffer may pass this by up to one read before the connection is
// dropped.
constexpr std::size_t kLongestHead = 1 << 20;

// Fills method, target, path and headers from the head; false when the head is no HTTP request.
bool parse_head(std::string_view head, RecordedRequest& r) {
  // The caller passes a head that ends in a blank line, so this search finds a line end.
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  // The target lies between the first and the last space: "GET /a?b=1 HTTP/1.1" has them at 3 and
  // 10, giving the 6 characters "/a?b=1" and the path "/a". A line with fewer than two spaces is
  // refused; the version is not checked.
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  r.path = r.target.substr(0, r.target.find('?'));
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    const std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos || end == pos) break;
    std::string_view field = head.substr(pos, end - pos);
    const std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
      r.headers.emplace_back(std::string(field.substr(0, colon)),
                             std::string(http_fields::trim_blanks(field.substr(colon + 1))));
    }
    pos = end + 2;
  }
  return true;
}

// One name for the TCP socket under either kind of stream, so the templates below can reset or
// close it directly.
tcp::socket& lowest(tcp::socket& s) { return s; }
tcp::socket& lowest(asio::ssl::stream<tcp::socket>& s) { return s.next_layer(); }

std::optional<FakeTlsOptions> tls_options(const FakeHttpsOptions& options) {
  if (!options.tls) return std::nullopt;
  return FakeTlsOptions{options.certificate_hosts, options.foreign_certificate};
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = http_fields::ascii_lower(name);
  for (const auto& [n, v] : headers) {
    if (http_fields::ascii_lower(n) == wanted) return v;
  }
  return std::nullopt;
}

HttpReply HttpReply::json(int status, std::string body) {
  HttpReply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

HttpReply HttpReply::text(int status, std::string body, std::string content_type) {
  HttpReply r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.body = std::move(body);
  return r;
}

struct FakeHttpsServer::Impl final : FakeTlsServer {
  // The base is built before the members, so tls_options reads opts before the options member
  // moves from it.
  explicit Impl(FakeHttpsOptions opts) : FakeTlsServer(tls_options(opts)), options(std::move(opts)) {
    start("fake-https");
  }
  ~Impl() override { stop(); }

  using Key = std::pair<std::string, std::string>;

  // A queued reply is used up; a handler stays for later requests. The handler is copied out and
  // called after the lock is released, so it may itself call queue() or requests(), which take the
  // same non-recursive mutex.
  HttpReply choose(const RecordedRequest& r) {
    RequestHandler handler;
    {
      std::lock_guard lock(mutex);
      auto q = queued.find({r.method, r.path});
      if (q != queued.end() && !q->second.empty()) {
        HttpReply reply = std::move(q->second.front());
        q->second.pop_front();
        return reply;
      }
      auto h = handlers.find({r.method, r.path});
      if (h != handlers.end()) handler = h->second;
    }
    if (handler) return handler(r);
    return HttpReply::text(404, "not found");
  }

  void record(const RecordedRequest& r) {
    {
      std::lock_guard lock(mutex);
      recorded.push_back(r);
    }
    changed.notify_all();
  }

  void count_connection(int delta) {
    {
      std::lock_guard lock(mutex);
      // A delta of -1 converts to the largest std::size_t and the sum wraps round: 1 + (-1) gives
      // 0.
      open += delta;
    }
    changed.notify_all();
  }

  template <class Stream>
  asio::awaitable<bool> write(Stream& stream, std::string_view bytes) {
    // The bytes are not copied, so they must live until the write completes; a temporary in the
    // awaiting expression does. Errors come back as false instead of an exception.
    auto [ec, n] =
        co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), as_tuple(use_awaitable));
    co_return !ec;
  }

  // Lingering for zero seconds makes close send a TCP reset in place of the normal end of stream.
  // Under TLS this also skips the closing alert.
  static void reset(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
  }

  template <class Stream>
  asio::awaitable<void> close_gracefully(Stream& stream) {
    if constexpr (std::is_same_v<Stream, asio::ssl::stream<tcp::socket>>) {
      // The TLS shutdown waits for the client's closing alert, which may not come. After two
      // seconds the timer closes the socket, and that ends the pending shutdown with an error. A
      // cancelled wait reports an error, so its handler leaves the stream alone.
      asio::steady_timer limit(io, std::chrono::seconds(2));
      limit.async_wait([&stream](boost::system::error_code ec) {
        if (!ec) {
          boost::system::error_code ignored;
          stream.next_layer().close(ignored);
        }
      });
      (void)co_await stream.async_shutdown(as_tuple(use_awaitable));
      limit.cancel();
    }
    boost::system::error_code ignored;
    lowest(stream).shutdown(tcp::socket::shutdown_both, ignored);
    lowest(stream).close(ignored);
  }

  // Answers one request; false when the connection is over.
  template <class Stream>
  asio::awaitable<bool> answer(Stream& stream, const HttpReply& reply, bool client_keeps_alive) {
    // Checked before hang, so a reply with both set resets.
    if (reply.reset) {
      reset(lowest(stream));
      co_return false;
    }
    // Reading is how the client's departure is noticed; bytes that arrive meanwhile are thrown
    // away.
    if (reply.hang) {
      char byte;
      for (;;) {  // until the client goes away or the server stops
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(&byte, 1), as_tuple(use_awaitable));
        if (ec) co_return false;
      }
    }
    co_await sleep(reply.delay_before_head);
    // Either chunk field decides the framing: body and pieces are then not sent, and no_length
    // only adds the close at the end.
    const bool chunked = !reply.chunks.empty() || !reply.endless_chunk.empty();
    // Without a length the close itself marks the end of the body, so such a connection cannot
    // serve another request.
    const bool closes = reply.no_length || reply.reset_after_body_bytes.has_value() || !client_keeps_alive;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? std::string(reason_phrase(reply.status)) : reply.reason) + "\r\n";
    for (const auto& [name, value] : reply.headers) head.append(name).append(": ").append(value).append("\r\n");
    if (chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else if (!reply.no_length) {
      // Pieces count as one body: with an empty body, the pieces "ab" and "cde" give
      // Content-Length 5.
      std::size_t length = reply.body.size();
      for (const auto& piece : reply.pieces) length += piece.size();
      head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    if (closes) head += "Connection: close\r\n";
    head += "\r\n";
    if (!co_await write(stream, head)) co_return false;

    // Takes precedence over chunks. The chunk "hello" is framed once as "5\r\nhello\r\n" and
    // repeated until a write fails, so no final chunk follows.
    if (!reply.endless_chunk.empty()) {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", reply.endless_chunk.size());
      const std::string framed = std::string(size) + reply.endless_chunk + "\r\n";
      for (;;) {
        if (!co_await write(stream, framed)) co_return false;
        co_await sleep(reply.delay_between_chunks);
      }
    } else if (chunked) {
      for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
        // The pause comes before the test for an empty chunk, so {"a", "", "b"} puts two pauses
        // between "a" and "b".
        if (i > 0) co_await sleep(reply.delay_between_chunks);
        const std::string& c = reply.chunks[i];
        if (c.empty()) continue;  // an empty chunk would end the body early
        char size[24];
        // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
        std::snprintf(size, sizeof size, "%zx\r\n", c.size());
        if (!co_await write(stream, std::string(size) + c + "\r\n")) co_return false;
      }
      if (!co_await write(stream, "0\r\n\r\n")) co_return false;
    } else if (!reply.pieces.empty()) {
      for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0) co_await sleep(reply.delay_between_chunks);
        if (!co_await write(stream, reply.pieces[i])) co_return false;
      }
    } else {
      std::string_view body = reply.body;
      // Content-Length still announces the whole body: with 10 bytes and a limit of 4, the client
      // is promised 10, receives at most 4 and then meets the reset. A limit beyond the body's
      // size sends all of it. Chunks and pieces are not cut by the limit; they go out in full
      // before the reset.
      if (reply.reset_after_body_bytes) body = body.substr(0, std::min(body.size(), *reply.reset_after_body_bytes));
      if (reply.delay_between_body_bytes.count() > 0) {
        for (std::size_t i = 0; i < body.size(); ++i) {
          if (i > 0) co_await sleep(reply.delay_between_body_bytes);
          if (!co_await write(stream, body.substr(i, 1))) co_return false;
        }
      } else if (!body.empty() && !co_await write(stream, body)) {
        co_return false;
      }
    }
    if (reply.reset_after_body_bytes) {
      reset(lowest(stream));
      co_return false;
    }
    if (closes) {
      co_await close_gracefully(stream);
      co_return false;
    }
    co_return true;
  }

  // The buffer outlives each turn of the loop, since one read may bring the end of one request and
  // the start of the next. What is left after a request's body begins the next head.
  template <class Stream>
  asio::awaitable<void> serve_requests(Stream& stream, std::string server_name) {
    std::string buffer;
    char piece[16384];
    // Kept as a named local because the coroutine reaches its captures through the lambda object,
    // which must still exist when it resumes.
    auto read_more = [&]() -> asio::awaitable<bool> {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(piece), as_tuple(use_awaitable));
      if (ec) co_return false;
      buffer.append(piece, n);
      co_return true;
    };
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kLongestHead || !co_await read_more()) co_return;
      }
      RecordedRequest request;
      request.raw_head = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      // A malformed head ends the connection with neither a recording nor an answer.
      if (!parse_head(request.raw_head, request)) co_return;
      request.server_name = server_name;
      std::size_t length = 0;
      // A missing length, or one that does not start with a number, counts as zero, so the body is
      // recorded as empty.
      if (auto cl = request.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
      while (buffer.size() < length) {
        if (!co_await read_more()) co_return;
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      request.arrived_at = std::chrono::steady_clock::now();
      // Recorded before the reply is chosen, so a handler that calls requests() finds its own
      // request there, and a test can wait for a request whose reply hangs.
      record(request);
      const auto connection = request.header("Connection");
      // Connections stay open by default, as in HTTP/1.1; just the whole value "close", in any
      // letter case, ends them.
      const bool keep_alive = !connection || http_fields::ascii_lower(*connection) != "close";
      HttpReply reply = choose(request);
      if (!co_await answer(stream, reply, keep_alive)) co_return;
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) override {
    // Counted before the handshake, so a client still negotiating TLS is already an open
    // connection.
    count_connection(+1);
    if (options.tls) {
      std::optional<TlsStream> stream = co_await handshake(std::move(socket));
      if (stream) co_await serve_requests(*stream, requested_server_name(*stream));
    } else {
      co_await serve_requests(socket, "");
    }
    count_connection(-1);
  }

  FakeHttpsOptions options;

  // Guards recorded, queued, handlers and open. The options are read without it, as they do not
  // change after construction.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<RecordedRequest> recorded;
  std::map<Key, std::deque<HttpReply>> queued;
  std::map<Key, RequestHandler> handlers;
  std::size_t open = 0;
};

FakeHttpsServer::FakeHttpsServer(FakeHttpsOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {}

FakeHttpsServer::~FakeHttpsServer() = default;

std::uint16_t FakeHttpsServer::port() const { return impl_->port(); }

std::string FakeHttpsServer::base_url() const {
  return std::string(impl_->options.tls ? "https" : "http") + "://" + impl_->host_port();
}

const std::string& FakeHttpsServer::ca_pem() const { return impl_->ca_pem(); }

void FakeHttpsServer::queue(std::string method, std::string path, HttpReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->queued[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

// A second handler for the same method and path replaces the first; a call already under way keeps
// its own copy.
void FakeHttpsServer::on(std::string method, std::string path, RequestHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[{std::move(method), std::move(path)}] = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

// The predicate runs with the mutex held, so it must judge by the vector it is given: calling
// requests() or open_connections() from it would lock the same mutex again.
bool FakeHttpsServer::wait_for(const std::function<bool(const std::vector<RecordedRequest>&)>& done,
                               std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, limit, [&] { return done(impl_->recorded); });
}

std::size_t FakeHttpsServer::open_connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open;
}

}  // namespace voxantra::testing
