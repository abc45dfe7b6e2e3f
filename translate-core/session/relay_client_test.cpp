/*
 * Runs the relay client against a FakeRelay that plays back queued replies and records the
 * requests it got. A typical test queues replies, drives a coroutine to its end on a local
 * io_context, then compares the result or error text and the recorded requests. Replies have to be
 * queued before the call that consumes them. The last test sets a session's end and the
 * stuck-session report racing on two threads and counts the requests that arrive.
 */
#include "session/relay_client.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/run_coroutine.h"
#include "session/testing/fake_relay.h"

namespace voxantra {
namespace {

using std::chrono::milliseconds;
using testing::FakeHttpsOptions;
using testing::FakeRelay;
using testing::HttpReply;
using testing::run_coroutine;

FakeHttpsOptions plain_http() {
  FakeHttpsOptions o;
  o.tls = false;
  return o;
}

// The relay's own certificate authority is handed to the client only when the relay has one; a TLS
// relay would otherwise fail verification. Limits and descrambler default to the production ones,
// so a test overrides just what it is about.
RelayClient client_for(const FakeRelay& relay, RelayLimits limits = {}, KeyDescrambler d = descramble_key) {
  HttpClientOptions options;
  if (!relay.ca_pem().empty()) options.ca_pem = relay.ca_pem();
  return RelayClient(make_http_client(options), limits, std::move(d));
}

// Each call gets its own io_context and returns when the coroutine has finished, so tests can
// treat connect as a plain blocking function.
Result<RelayConnection, std::string> connect(RelayClient& client, std::string server_url, std::string key = "user-key",
                                             std::string platform = "desktop") {
  boost::asio::io_context io;
  return run_coroutine(io, client.connect(std::move(server_url), std::move(key), std::move(platform)));
}

TEST(RelayClient, ProductionLimits) {
  RelayLimits limits;
  EXPECT_EQ(limits.request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(limits.report_timeout, std::chrono::seconds(10));
  // Checks the factory as well as the struct, since the limits reach the client through the
  // constructor's default argument.
  EXPECT_EQ(make_relay_client().limits().request_timeout, std::chrono::seconds(30));
}

TEST(RelayClient, BaseAddressForms) {
  const std::vector<std::pair<std::string, std::string>> bases = {
      {"wss://relay.example//", "https://relay.example"},
      {"wss://relay.example/api/", "https://relay.example/api"},
      {"WSS://relay.example", "https://relay.example"},
      {"https://relay.example/", "https://relay.example"},
      {"ws://relay.example/", "ws://relay.example"},
      {"https://relay.example/wss://x/", "https://relay.example/wss://x"},  // only the scheme is rewritten
      {"///", ""},
      {"", ""},
  };
  for (const auto& [url, base] : bases) EXPECT_EQ(relay_base(url), base) << url;

  const std::vector<std::pair<std::string, bool>> allowed = {
      {"https://relay.example", true},
      {"https://127.0.0.1:8443", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost:1", true},
      {"http://[::1]:80", true},
      {"http://127.0.0.2", true},
      {"http://relay.example", false},
      {"http://10.0.0.1", false},
      {"ws://127.0.0.1", false},
      {"wss://relay.example", false},
      {"https://", false},
      {"relay.example", false},
      {"", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& [base, ok] : allowed) EXPECT_EQ(is_allowed_relay_base(base), ok) << base;
}

TEST(RelayClient, ConnectSendsTheRequestTheRelayExpects) {
  FakeRelay relay;
  RelayClient client = client_for(relay);
  // The two extra slashes show that the base is trimmed before the path is added; untrimmed, the
  // target would be "///v1/connect" instead of "/v1/connect".
  auto result = connect(client, relay.server_url() + "//", "user-key", "desktop");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->session_id, FakeRelay::kSessionId);
  EXPECT_EQ(result->live_key, FakeRelay::kLiveKey);

  auto connects = relay.connects();
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].method, "POST");
  EXPECT_EQ(connects[0].target, "/v1/connect");
  EXPECT_EQ(connects[0].header("Authorization"), "Bearer user-key");
  EXPECT_EQ(connects[0].header("Content-Type"), "application/json");
  EXPECT_EQ(connects[0].body, R"({"platform":"desktop"})");

  // An empty key still sends the header, with nothing after "Bearer ".
  ASSERT_TRUE(connect(client, relay.server_url(), "", "web \"x\""));
  // The raw head is searched because the space after "Bearer" matters here, and a parsed header
  // value might have it trimmed.
  auto second = relay.connects().at(1);
  EXPECT_NE(second.raw_head.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << second.raw_head;
  EXPECT_EQ(second.body, R"({"platform":"web \"x\""})");
}

TEST(RelayClient, ConnectAnswers) {
  const std::string bom = "\xEF\xBB\xBF";
  // The length is given because the text contains NUL bytes; without it the string would end after
  // the first "o". Four UTF-16LE units of two bytes make 8.
  const std::string utf16le_oops("o\0o\0p\0s\0", 8);
  struct Case {
    const char* name;
    HttpReply reply;
    bool ok;
    std::string text;  // the error, or "session_id|live_key"
  };
  auto reply = [](int status, std::string body, std::string type = "application/json") {
    return HttpReply::text(status, std::move(body), std::move(type));
  };
  // The refusals check how the body is decoded for the error text: a byte order mark outranks the
  // declared charset, and a cut-off sequence such as "a\xC3" ends in the replacement character.
  // The successes check leniency: a 2xx reply that is valid JSON connects even when the members
  // are missing or of the wrong kind, leaving those fields empty.
  const std::vector<Case> cases = {
      {"500 empty", reply(500, ""), false, "Connect failed (500 Internal Server Error): "},
      {"599 has no phrase", reply(599, "oops", "text/plain"), false,
       "Connect failed (599 <unknown status code>): oops"},
      {"html error page", reply(403, "<h1>no</h1>", "text/html"), false, "Connect failed (403 Forbidden): <h1>no</h1>"},
      {"utf-16 body by charset", reply(502, utf16le_oops, "text/plain; charset=utf-16le"), false,
       "Connect failed (502 Bad Gateway): oops"},
      {"utf-8 mark beats the charset", reply(401, bom + "no", "text/plain; charset=utf-16le"), false,
       "Connect failed (401 Unauthorized): no"},
      {"invalid utf-8", reply(500, "a\xC3", "text/plain"), false,
       "Connect failed (500 Internal Server Error): a\xEF\xBF\xBD"},
      {"empty object", reply(200, "{}"), true, "|"},
      {"not an object", reply(200, "[1,2]"), true, "|"},
      {"wrong member kinds", reply(200, R"({"session_id":5,"api_key":null})"), true, "|"},
      {"scrambled as a string", FakeRelay::connect_reply("s", "k", "\"true\""), true, "s|k"},
      {"scrambled false", FakeRelay::connect_reply("s", "k", "false"), true, "s|k"},
      {"a repeated member counts last", reply(200, R"({"session_id":"a","session_id":"b","api_key":"k"})"), true,
       "b|k"},
      {"201 counts as success", reply(201, R"({"session_id":"s","api_key":"k"})"), true, "s|k"},
  };
  for (const auto& c : cases) {
    // A fresh relay for each case keeps a reply left unread by one case from being served to the
    // next.
    FakeRelay relay(plain_http());
    relay.queue_connect(c.reply);
    RelayClient client = client_for(relay);
    auto result = connect(client, relay.server_url());
    // Stops the test on a mismatch, because the branches below read the value or the error, and
    // only one of them exists.
    ASSERT_EQ(result.ok(), c.ok) << c.name << ": " << (result ? "ok" : result.error());
    if (c.ok) {
      EXPECT_EQ(result->session_id + "|" + result->live_key, c.text) << c.name;
    } else {
      EXPECT_EQ(result.error(), c.text) << c.name;
    }
  }
}

TEST(RelayClient, UnparsableSuccessReplies) {
  // Unlike a refusal's body, a success body gets no lenient decoding: a leading byte order mark,
  // invalid UTF-8, text after the object or an empty body each fail the parse. Only the prefix is
  // compared, since the rest is the parser's own wording.
  for (const std::string& body :
       {std::string("<html>ok</html>"), std::string("\xEF\xBB\xBF{}"), std::string("{\"a\":\"\xFF\"}"), std::string(""),
        std::string("{\"session_id\":\"s\"} trailing")}) {
    FakeRelay relay(plain_http());
    relay.queue_connect(HttpReply::text(200, body, "application/json"));
    RelayClient client = client_for(relay);
    auto result = connect(client, relay.server_url());
    ASSERT_FALSE(result) << body;
    EXPECT_TRUE(result.error().starts_with("Parse connect response failed: ")) << result.error();
  }
}

// A hostile or broken relay: an answer without end, or a refusal with a huge body. The connect fails (or is
// refused) with a short text at once; nothing is read past the client's limits.
TEST(RelayClient, AnswersWithoutEndOrWithHugeBodiesStayShort) {
  // 10u << 20 is 10,485,760 bytes, ten times the 1 MiB that the client accepts for an answer.
  const std::string huge(10u << 20, 'x');
  HttpReply endless;
  endless.endless_chunk = std::string(64u << 10, 'y');
  HttpReply endless_refusal = endless;
  endless_refusal.status = 500;
  struct Case {
    const char* name;
    HttpReply reply;
    std::string prefix;
  };
  // The same endless body ends differently by status. With a success status the whole answer is
  // needed, so passing the size limit fails the request; with a refusal the start of the body is
  // enough, so the status and a short quote are still reported.
  for (const Case& c : std::vector<Case>{
           {"endless success", endless, "Connect request failed: "},
           {"refusal with 10 MB", HttpReply::text(403, huge), "Connect failed (403 Forbidden): xxx"},
           {"endless refusal", endless_refusal, "Connect failed (500 Internal Server Error): yyy"},
       }) {
    FakeRelay relay;
    relay.queue_connect(c.reply);
    RelayClient client = client_for(relay);
    auto result = connect(client, relay.server_url());
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.prefix)) << c.name << ": " << result.error().substr(0, 300);
    // The bound covers the prefix and the quoted start of the body together, so it would catch a
    // quote that grew with the reply.
    EXPECT_LT(result.error().size(), 400u) << c.name;
  }
  FakeRelay relay;
  relay.queue_connect(endless);
  RelayClient client = client_for(relay);
  auto result = connect(client, relay.server_url());
  ASSERT_FALSE(result);
  // Pins the cause, so that a timeout could not pass for the size limit. Chunks are 64 KiB:
  // sixteen make exactly 1 MiB and the seventeenth goes past it.
  EXPECT_NE(result.error().find("the answer is larger than 1 MiB"), std::string::npos) << result.error();
}

TEST(RelayClient, ScrambledKeys) {
  FakeRelay relay(plain_http());
  // Queued twice because each of the two clients below connects once and uses up one reply.
  relay.queue_connect(FakeRelay::connect_reply("s", "yek", "true"));
  relay.queue_connect(FakeRelay::connect_reply("s", "yek", "true"));
  RelayClient plain = client_for(relay);
  auto refused = connect(plain, relay.server_url());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Parse connect response failed: the relay sent a scrambled live-model key, which this build cannot read");

  // Reversal stands for a scrambling scheme: "yek" has to come back as "key", which shows that the
  // injected function's result replaces the key from the reply.
  RelayClient reversing = client_for(
      relay, {}, [](std::string_view s) { return std::optional<std::string>(std::string(s.rbegin(), s.rend())); });
  auto result = connect(reversing, relay.server_url());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->live_key, "key");
}

TEST(RelayClient, TransportFailuresAnswerWithinTheLimit) {
  RelayLimits short_limits;
  short_limits.request_timeout = milliseconds(300);
  HttpReply hang;
  hang.hang = true;
  HttpReply dribble = FakeRelay::connect_reply("s", "k");
  // Each pause is far below the 300 ms limit, but eight of them already take 320 ms and the body
  // is longer than that. The case therefore fails only if the limit covers the whole exchange, not
  // each read.
  dribble.delay_between_body_bytes = milliseconds(40);
  HttpReply slow_head = FakeRelay::connect_reply("s", "k");
  // Longer than the 4 seconds allowed below, so a client that waited for the head would fail the
  // time check.
  slow_head.delay_before_head = milliseconds(5000);
  HttpReply reset;
  reset.reset = true;
  for (const auto& [name, reply] : std::vector<std::pair<std::string, HttpReply>>{
           {"hang", hang}, {"dribbling body", dribble}, {"slow head", slow_head}, {"reset", reset}}) {
    FakeRelay relay;
    relay.queue_connect(reply);
    RelayClient client = client_for(relay, short_limits);
    const auto started = std::chrono::steady_clock::now();
    auto result = connect(client, relay.server_url());
    ASSERT_FALSE(result) << name;
    EXPECT_TRUE(result.error().starts_with("Connect request failed: ")) << name << ": " << result.error();
    // Lies well above the 300 ms limit, to leave room for a slow machine, and below the 5 second
    // delay of the slow head.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << name;
  }

  FakeHttpsOptions foreign;
  // The client meets a certificate it cannot verify, so the exchange has to end in the handshake.
  // The empty request list below shows that the key was not sent.
  foreign.foreign_certificate = true;
  FakeRelay impostor(foreign);
  RelayClient client = client_for(impostor);
  auto refused = connect(client, impostor.server_url());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Connect request failed: ")) << refused.error();
  EXPECT_TRUE(impostor.connects().empty());
}

TEST(RelayClient, RefusesAddressesThatAreNotHttps) {
  FakeRelay relay(plain_http());
  RelayClient client = client_for(relay);
  // The port of a live relay is used so that a wrongly accepted loopback address could reach it
  // and show up in the final check for no requests.
  const std::string port = std::to_string(relay.server().port());
  for (const std::string& url : {"ws://127.0.0.1:" + port, "http://relay.example:" + port, std::string(""),
                                 std::string("https://"), "ftp://127.0.0.1:" + port}) {
    auto result = connect(client, url);
    ASSERT_FALSE(result) << url;
    EXPECT_TRUE(result.error().starts_with("Connect request failed: ")) << result.error();
  }
  // A key that would break the header is refused before anything is sent.
  auto injected = connect(client, relay.server_url(), "key\r\nX-Evil: 1");
  ASSERT_FALSE(injected);
  EXPECT_TRUE(injected.error().starts_with("Connect request failed: ")) << injected.error();
  EXPECT_TRUE(relay.connects().empty());
}

TEST(RelayClient, KeysNeverReachTheLog) {
  // Captures from trace level up, because the connect reply is logged at trace; at a higher level
  // the test would pass without seeing that line. It has to exist before the first call.
  testing::LogCapture capture(spdlog::level::trace);
  FakeRelay relay;
  relay.queue_connect(FakeRelay::connect_reply("relay-7", "live-secret-key"));
  // The refusal repeats the user's key in its body. That text may go into the returned error but
  // must not appear in the log.
  relay.queue_connect(HttpReply::text(500, "bad key user-secret-key"));
  RelayClient client = client_for(relay);
  ASSERT_TRUE(connect(client, relay.server_url(), "user-secret-key"));
  ASSERT_FALSE(connect(client, relay.server_url(), "user-secret-key"));
  boost::asio::io_context io;
  run_coroutine(io, client.disconnect(std::make_shared<std::atomic<bool>>(false), relay.base_url(), "user-secret-key",
                                      "relay-7", 3));
  const std::string log = capture.text();
  // The other members keep the order in which the relay sent them; just the key's member is gone,
  // which also shows that the line was really written.
  EXPECT_NE(log.find("[CONNECT] Full response: {\"session_id\":\"relay-7\",\"expires_in\":3600}"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("live-secret-key"), std::string::npos) << log;
  EXPECT_EQ(log.find("user-secret-key"), std::string::npos) << log;
  EXPECT_EQ(log.find("api_key"), std::string::npos) << log;
}

TEST(RelayClient, DisconnectAndStuckReportBodies) {
  FakeRelay relay;
  RelayClient client = client_for(relay);
  auto reported = std::make_shared<std::atomic<bool>>(false);
  boost::asio::io_context io;
  // Both calls share one flag, so only the first sends: the recorded body has 61 seconds, and 62
  // must not appear.
  run_coroutine(io, client.disconnect(reported, relay.base_url(), "user-key", "relay-9", 61));
  run_coroutine(io, client.disconnect(reported, relay.base_url(), "user-key", "relay-9", 62));  // already reported
  HttpClientOptions options;
  options.ca_pem = relay.ca_pem();
  // The report goes out although the flag is already raised, because this function leaves the
  // claim to its caller. It takes the complete URL, and an empty key and id are sent as they are.
  run_coroutine(io, report_stuck_session(make_http_client(options), relay.base_url() + "/v1/disconnect", "", "", 0));

  auto sent = relay.disconnects();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer user-key");
  EXPECT_EQ(sent[0].body, R"({"seconds":61,"session_id":"relay-9"})");
  EXPECT_EQ(sent[1].body, R"({"reason":"ui_stuck","seconds":0,"session_id":""})");
  EXPECT_TRUE(reported->load());
}

TEST(RelayClient, DisconnectOutcomesAreDropped) {
  RelayLimits short_limits;
  short_limits.request_timeout = milliseconds(300);
  HttpReply hang;
  hang.hang = true;
  // A refusal, a timeout and an unparsable success must all let the coroutine finish normally. The
  // one recorded request shows that the relay was contacted each time, and that a failure brings
  // no second try.
  for (const HttpReply& reply : {HttpReply::text(500, "no"), hang, HttpReply::text(200, "not json")}) {
    FakeRelay relay;
    relay.queue_disconnect(reply);
    RelayClient client = client_for(relay, short_limits);
    boost::asio::io_context io;
    run_coroutine(io, client.disconnect(std::make_shared<std::atomic<bool>>(false), relay.base_url(), "k", "s", 1));
    EXPECT_EQ(relay.disconnects().size(), 1u);
  }
}

TEST(RelayClient, SessionEndAndStuckReportSendOneRequestBetweenThem) {
  FakeRelay relay(plain_http());
  RelayClient client = client_for(relay);
  auto http = make_http_client();
  constexpr int kRounds = 1000;
  // One flag serves every round, lowered again at the start of each, so that both threads compete
  // for the same claim.
  auto reported = std::make_shared<std::atomic<bool>>(false);
  // Two parties meet three times a round: at the start, when both have finished, and after the
  // request count was checked. The second thread must make the same number of stops, or both would
  // wait forever.
  std::barrier round(2, []() noexcept {});
  std::thread session_end([&] {
    boost::asio::io_context io;
    for (int i = 0; i < kRounds; ++i) {
      round.arrive_and_wait();  // the flag is lowered for this round
      run_coroutine(io, client.disconnect(reported, relay.base_url(), "k", "end-" + std::to_string(i), 1));
      round.arrive_and_wait();  // both sides are done
      round.arrive_and_wait();  // the checker has looked
    }
  });
  boost::asio::io_context io;
  for (int i = 0; i < kRounds; ++i) {
    // The other thread is still held at the first barrier, or on its way there, so lowering the
    // flag cannot undo a claim of this round.
    reported->store(false);
    round.arrive_and_wait();
    // This side has to claim by itself, while disconnect() claims inside; whichever exchange comes
    // first sends, and the other side sends nothing.
    if (claim_disconnect_report(*reported)) {
      run_coroutine(
          io, report_stuck_session(http, relay.base_url() + "/v1/disconnect", "k", "stuck-" + std::to_string(i), 2));
    }
    round.arrive_and_wait();
    // Waits until round i has brought the total to at least i + 1, so each request is recorded
    // before the next round begins. A surplus request is caught by the exact count after the loop.
    ASSERT_TRUE(
        relay.server().wait_for([&](const auto& all) { return all.size() >= static_cast<std::size_t>(i + 1); }));
    round.arrive_and_wait();
  }
  session_end.join();
  auto sent = relay.disconnects();
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) {
    const std::string& body = sent[static_cast<std::size_t>(i)].body;
    // Since the rounds do not overlap, entry i belongs to round i. The quotes are part of the
    // search so that "end-1" does not match "end-10".
    const bool one_of_them = body.find("\"end-" + std::to_string(i) + "\"") != std::string::npos ||
                             body.find("\"stuck-" + std::to_string(i) + "\"") != std::string::npos;
    EXPECT_TRUE(one_of_them) << i << ": " << body;
  }
}

}  // namespace
}  // namespace voxantra
