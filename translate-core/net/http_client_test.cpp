/*
 * Runs the libcurl client against a FakeHttpsServer and checks both the result and, where it
 * matters, what the server recorded. A test queues its replies first, then builds a request with
 * `get` or `post` or by hand, and sends it through the client from client_for. One test goes
 * through http_send instead, to show that the awaiting run time keeps working. Results are
 * asserted to be a success or a failure before their value or error is read.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

#include <zlib.h>

#include "base/testing/run_coroutine.h"
#include "net/testing/fake_https_server.h"

namespace voxantra {
namespace {

using std::chrono::milliseconds;
using testing::FakeHttpsOptions;
using testing::FakeHttpsServer;
using testing::HttpReply;

// Trusts only the CA of this server. When the server has no PEM, ca_pem stays unset and the client
// keeps its usual trust settings.
std::shared_ptr<HttpClient> client_for(const FakeHttpsServer& server) {
  HttpClientOptions options;
  if (!server.ca_pem().empty()) options.ca_pem = server.ca_pem();
  return make_http_client(options);
}

HttpRequest post(const FakeHttpsServer& server, const std::string& path, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = server.base_url() + path;
  // X-Zeta stands before X-Alpha so that a client which sorted its headers would fail the order
  // check in PostsOverTlsAndReadsTheReply.
  r.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}, {"X-Zeta", "1"}, {"X-Alpha", "2"}};
  r.body = std::move(body);
  r.timeout = std::chrono::seconds(30);
  return r;
}

// `plain` compressed with gzip coding.
std::string gzip(const std::string& plain) {
  z_stream z{};
  // 15 is the largest window size, and adding 16 makes zlib write a gzip wrapper instead of its
  // own.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound depends on the settings above, so it is asked for after deflateInit2. With that much
  // room a single deflate call with Z_FINISH completes the stream.
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

HttpRequest get(const FakeHttpsServer& server, const std::string& path) {
  HttpRequest r;
  r.url = server.base_url() + path;
  // The request's own default is no limit, so without this a stuck exchange would hang the test.
  r.timeout = std::chrono::seconds(20);
  return r;
}

// Hostile answers read into memory: one without end, one that inflates a thousandfold, one just over a small
// limit. Each fails at its limit (counted on the decoded bytes) with an error that names it.
TEST(HttpClient, AnAnswerReadIntoMemoryStopsAtItsLimit) {
  HttpReply endless;
  endless.endless_chunk = std::string(64u << 10, 'z');
  // 64 MiB of zeros shrink about a thousandfold, to some 65 KB. That is far below the 1 MiB limit,
  // so the case fails only if the decoded bytes are counted.
  HttpReply bomb = HttpReply::text(200, gzip(std::string(64u << 20, '\0')), "application/json");
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  struct Case {
    const char* name;
    HttpReply reply;
    std::size_t limit;
    std::string limit_text;
  };
  // The 3 MiB case shows that the limit and its text come from the request and not from the
  // default. In "one byte over", 11 bytes meet room for 10.
  for (const Case& c : std::vector<Case>{
           {"endless", endless, kMaxAnswerBytes, "1 MiB"},
           {"gzip bomb", bomb, kMaxAnswerBytes, "1 MiB"},
           {"one byte over", HttpReply::text(200, std::string(11, 'a')), 10, "10 bytes"},
           {"endless, a larger limit", endless, std::size_t{3} << 20, "3 MiB"},
       }) {
    FakeHttpsServer server;
    server.queue("GET", "/a", c.reply);
    HttpRequest request = get(server, "/a");
    request.max_body = c.limit;
    auto result = client_for(server)->perform(request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, HttpError::Kind::TooLarge) << c.name << ": " << result.error().message;
    // The reply's status is kept in the error, although the exchange itself failed.
    EXPECT_EQ(result.error().status, 200) << c.name;
    const std::string ending = "the answer is larger than " + c.limit_text;
    EXPECT_TRUE(result.error().message.ends_with(ending)) << c.name << ": " << result.error().message;
  }
  FakeHttpsServer server;
  // The border case: a body of exactly 1048576 bytes is not more than the room left, so it passes.
  server.queue("GET", "/exact", HttpReply::text(200, std::string(kMaxAnswerBytes, 'a')));
  auto exact = client_for(server)->perform(get(server, "/exact"));
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->body.size(), kMaxAnswerBytes);
}

// An error answer is only ever quoted: its body is cut at the limit (the exchange ends there, even when the body
// never ends), and a quote of it holds at most a couple of hundred bytes, cut between characters.
TEST(HttpClient, AnErrorAnswerIsCutAndQuotedShort) {
  HttpReply endless;
  endless.status = 500;
  endless.endless_chunk = std::string(64u << 10, 'e');
  FakeHttpsServer server;
  server.queue("GET", "/endless", endless);
  auto cut = client_for(server)->perform(get(server, "/endless"));
  // on_write stops this transfer by refusing data, which libcurl reports as an error; perform must
  // still return it as a reply.
  ASSERT_TRUE(cut) << cut.error().message;
  EXPECT_EQ(cut->status, 500);
  EXPECT_EQ(cut->body.size(), kMaxErrorAnswerBytes);
  EXPECT_TRUE(cut->body_cut);
  EXPECT_EQ(quoted_body(*cut), std::string(kQuotedBodyBytes, 'e') + "\u2026");

  HttpResponse accents;
  for (int i = 0; i < 150; ++i) accents.body += "\u00e9";  // two bytes each: byte 200 ends a character
  // The text is now 301 bytes long, so it is over the limit of 200 and gets the mark.
  accents.body += "!";
  EXPECT_EQ(quoted_body(accents), accents.body.substr(0, 200) + "\u2026");
  accents.body = "x" + accents.body;  // now byte 200 would split one
  // Byte 200 is now the second half of the hundredth accent, so the cut steps back to 199: the "x"
  // and 99 accents of two bytes.
  EXPECT_EQ(quoted_body(accents), accents.body.substr(0, 199) + "\u2026");
  HttpResponse small;
  small.body = "short";
  EXPECT_EQ(quoted_body(small), "short");
}

TEST(HttpClient, PostsOverTlsAndReadsTheReply) {
  FakeHttpsServer server;
  HttpReply reply = HttpReply::json(201, R"({"ok":true})");
  reply.headers.emplace_back("X-Trace", "abc");
  server.queue("POST", "/v1/thing", reply);

  // The body is 10 bytes with a NUL and an invalid UTF-8 byte inside, so it arrives whole only if
  // the client sends it by length and does not treat it as text.
  auto result = client_for(server)->perform(post(server, "/v1/thing?x=1", std::string("{\"a\":\"\0\xFF\"}", 10)));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->body, R"({"ok":true})");
  EXPECT_EQ(result->header("x-trace"), "abc");
  EXPECT_EQ(result->header("content-type"), "application/json");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/thing?x=1");
  EXPECT_EQ(r.body, std::string("{\"a\":\"\0\xFF\"}", 10));  // raw bytes, NUL included
  EXPECT_EQ(r.server_name, "");                              // an IP address carries no server name
  EXPECT_FALSE(r.header("Expect"));
  // Our headers go out in the order given.
  std::vector<std::string> ours;
  // libcurl adds headers of its own, so only the four names set by `post` are compared.
  for (const auto& [name, value] : r.headers) {
    if (name == "Authorization" || name == "Content-Type" || name == "X-Zeta" || name == "X-Alpha")
      ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Content-Type", "X-Zeta", "X-Alpha"}));
}

TEST(HttpClient, SendsAnEmptyTrailingValueAsGiven) {
  FakeHttpsServer server;
  server.queue("POST", "/p", HttpReply::json(200, "{}"));
  HttpRequest r = post(server, "/p", "{}");
  // Two different paths in perform: "Bearer " is not empty and must keep its trailing blank, while
  // the empty value is passed in libcurl's "X-Empty;" form, without which the header would be
  // dropped.
  r.headers = {{"Authorization", "Bearer "}, {"X-Empty", ""}};
  ASSERT_TRUE(client_for(server)->perform(r));
  // The raw head is searched because the trailing blank has to be seen exactly as it was sent.
  const std::string head = server.requests().at(0).raw_head;
  EXPECT_NE(head.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Empty:"), std::string::npos) << head;
}

TEST(HttpClient, FailuresAreValuesOfTheirKind) {
  struct Case {
    const char* name;
    HttpReply reply;
    HttpError::Kind kind;
  };
  HttpReply hang;
  hang.hang = true;
  HttpReply reset;
  reset.reset = true;
  // 200 bytes at 50 ms each would take about 10 seconds. Data keeps arriving, so this case shows
  // that the 400 ms limit covers the whole exchange and not just silence.
  HttpReply dribble = HttpReply::json(200, std::string(200, ' '));
  dribble.delay_between_body_bytes = milliseconds(50);
  // The connection breaks after 10 of 100 body bytes; that must be an error and not a shorter
  // success.
  HttpReply cut = HttpReply::json(200, std::string(100, 'x'));
  cut.reset_after_body_bytes = 10;
  const std::vector<Case> cases = {
      {"hang", hang, HttpError::Kind::Timeout},
      {"dribbling body", dribble, HttpError::Kind::Timeout},
      {"reset", reset, HttpError::Kind::Transfer},
      {"reset mid-body", cut, HttpError::Kind::Transfer},
  };
  for (const auto& c : cases) {
    FakeHttpsServer server;
    server.queue("POST", "/p", c.reply);
    HttpRequest r = post(server, "/p", "{}");
    r.timeout = milliseconds(400);
    const auto started = std::chrono::steady_clock::now();
    auto result = client_for(server)->perform(r);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().message;
    EXPECT_NE(result.error().message.find("/p"), std::string::npos) << result.error().message;
    // Fifty times the 400 ms limit, which leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.name;
  }
}

TEST(HttpClient, RefusesWhatItCannotSendFaithfully) {
  FakeHttpsServer server;
  auto client = client_for(server);
  // In turn: a value that would add a second header line, a blank in the name, a NUL (kept by the
  // explicit length 3) and an empty name. invalid_header turns each down before a transfer is
  // created.
  for (const auto& header :
       std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer a\r\nX-Injected: 1"},
                                                        {"Bad Name", "v"},
                                                        {"X", std::string("a\0b", 3)},
                                                        {"", "v"}}) {
    HttpRequest r = post(server, "/p", "{}");
    r.headers = {header};
    auto result = client->perform(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpError::Kind::InvalidRequest) << result.error().message;
  }
  // These are left to libcurl to refuse; ftp fails because only http and https are allowed. Just
  // the failure is asserted, not its kind.
  for (std::string url : {"ftp://127.0.0.1/x", "not a url", ""}) {
    HttpRequest r;
    r.url = url;
    auto result = client->perform(r);
    ASSERT_FALSE(result) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, VerifiesThePeer) {
  FakeHttpsOptions foreign;
  foreign.foreign_certificate = true;
  FakeHttpsServer server(foreign);
  server.queue("GET", "/", HttpReply::json(200, "{}"));
  HttpRequest r;
  r.url = server.base_url() + "/";
  r.timeout = std::chrono::seconds(30);
  auto result = client_for(server)->perform(r);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpError::Kind::Tls) << result.error().message;

  FakeHttpsOptions wrong_name;
  // The certificate names a host other than the one in the address, so this case rests on the host
  // check. No reply is queued, because the handshake has to fail before a request is sent.
  wrong_name.certificate_hosts = {"relay.example"};
  FakeHttpsServer misnamed(wrong_name);
  r.url = misnamed.base_url() + "/";
  result = client_for(misnamed)->perform(r);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpError::Kind::Tls) << result.error().message;
}

TEST(HttpClient, PlainHttpChunksAndStreamedBodies) {
  FakeHttpsOptions plain;
  plain.tls = false;
  FakeHttpsServer server(plain);
  HttpReply chunked;
  chunked.chunks = {"he", "ll", "o"};
  chunked.delay_between_chunks = milliseconds(5);
  // Queued once for each of the three requests below, which all use the same path.
  server.queue("GET", "/c", chunked);
  server.queue("GET", "/c", chunked);
  server.queue("GET", "/c", chunked);
  auto client = client_for(server);

  HttpRequest r;
  r.url = server.base_url() + "/c";
  auto whole = client->perform(r);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->body, "hello");

  std::string streamed;
  std::uint64_t last_progress = 0;
  // The pieces are joined before the comparison, since libcurl may divide the body differently
  // from the server's chunks.
  r.on_body = [&](std::string_view piece) {
    streamed += piece;
    return true;
  };
  r.on_progress = [&](std::uint64_t received, std::uint64_t) { last_progress = received; };
  auto pieces = client->perform(r);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(streamed, "hello");
  EXPECT_TRUE(pieces->body.empty());
  // "hello" is 5 bytes: the chunk framing is not counted as progress.
  EXPECT_EQ(last_progress, 5u);

  // Refusing the first piece makes on_write return 0; perform then reports Aborted because of its
  // body_refused flag.
  r.on_body = [](std::string_view) { return false; };
  auto refused = client->perform(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Aborted);
}

TEST(HttpClient, AwaitingDoesNotBlockTheRunTime) {
  // The server answers only once the client's run time has ticked a few times while the request is out: a request
  // that blocked the run time's thread would never see those ticks.
  FakeHttpsServer server;
  // Atomic because the run time's thread raises it while the server's handler reads it.
  std::atomic<int> ticks{0};
  server.on("POST", "/slow", [&](const testing::RecordedRequest&) {
    // Waits at most about 10 seconds (1000 times 10 ms), then answers with the count it has, so a
    // blocked run time shows as a failed comparison and not as a hang.
    for (int i = 0; i < 1000 && ticks.load() < 5; ++i) std::this_thread::sleep_for(milliseconds(10));
    return HttpReply::json(200, std::to_string(ticks.load()));
  });
  boost::asio::io_context io;
  std::atomic<bool> done{false};
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer t(io);
        // Ticks about every 5 ms until the request is done. Each tick needs the io_context to be
        // running handlers.
        while (!done) {
          t.expires_after(milliseconds(5));
          co_await t.async_wait(boost::asio::use_awaitable);
          ++ticks;
        }
      },
      boost::asio::detached);
  // The lambda is called at once, but its object lives to the end of this whole expression, so its
  // captures are still there while run_coroutine drives it.
  auto result = testing::run_coroutine(io, [&]() -> boost::asio::awaitable<HttpResult> {
    auto r = co_await http_send(client_for(server), post(server, "/slow", "{}"));
    // Ends the ticking loop, which would otherwise keep re-arming its timer.
    done = true;
    co_return r;
  }());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_GE(std::stoi(result->body), 5);
}

}  // namespace
}  // namespace voxantra
