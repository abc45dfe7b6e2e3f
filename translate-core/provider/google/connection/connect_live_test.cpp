// Against the fake live-model server on 127.0.0.1: TLS checks, the upgrade request, connection failures and their
// retries, resumption with the server's handle, the lost-connection rule, and the key kept out of every log line.
#include "provider/google/connection/connect_live.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>

#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/run_coroutine.h"
#include "net/testing/test_certificates.h"
#include "net/ws/memory_connection.h"
#include "net/ws/tls_websocket.h"
#include "provider/google/connection/live_provider.h"
#include "provider/google/connection/send_audio_chunk.h"
#include "provider/google/protocol/client_messages.h"
#include "provider/google/protocol/server_message.h"
#include "provider/google/testing/fake_live_server.h"
#include "provider/google/testing/silent_audio_source.h"
#include "text/transcript_accumulator.h"

namespace voxantra {
namespace {

using std::chrono::milliseconds;
using testing::ConnectionScript;
using testing::FakeLiveServer;
using testing::RecordedConnection;
using testing::run_coroutine;
using testing::ServerStep;

// A key with every character that could break an address.
constexpr std::string_view kKey = "k3y&x=1#frag+plus/sl?q%";

// A scripted stand-in for the session loop: setup, one typed text and one audio chunk, then it reports the
// server's frames until the server ends the connection, keeping the newest resumable handle.
boost::asio::awaitable<SessionResult> stand_in_session(LiveConnection& c, LiveSessionInputs& in) {
  // The handle in the inputs goes straight into the setup message, which is how the provider tests
  // can tell from the server's record which handle an attempt used.
  auto setup = build_setup_message(in.values.system_prompt, in.values.voice_name, in.values.resumption_handle);
  if (!(co_await c.send_text(setup, std::nullopt)).ok()) co_return make_err(CoreError::network("setup write"));
  // Waits for setupComplete. A message that does not parse, or is something else, is skipped; a
  // frame without text, be it a close, an error, the end or even a ping, fails the session here.
  for (;;) {
    auto frame = co_await c.receive();
    auto text = received_frame_text(std::move(frame));
    if (!text) co_return make_err(CoreError::network("Closed during setup"));
    auto msg = ServerMessage::from_json(*text);
    if (msg && msg->setup_complete) break;
  }
  (void)co_await c.send_text(build_text_input("Hello"), milliseconds(10'000));
  // At 16000 these 3000 bytes leave as pieces of 1280, 1280 and 440. Together with the typed text
  // that makes the four frames the scripts wait for with wait_for_frames(4); changing the size
  // here breaks those scripts.
  std::vector<std::uint8_t> pcm(3000, 7);
  std::uint64_t count = 0;
  bool first = false;
  (void)co_await send_audio_chunk(pcm, c, in.stop_flag, count, first, 16000);

  // Stays empty until the server sends a usable handle. serve_connection reads an empty one, after
  // the server has ended the connection, as a loss.
  std::optional<std::string> handle;
  TranscriptAccumulator transcript;
  const EventCallback& emit = *in.callback;
  for (;;) {
    auto frame = co_await c.receive();
    if (frame.kind == WireFrame::Kind::Close || frame.kind == WireFrame::Kind::Error ||
        frame.kind == WireFrame::Kind::End) {
      // Close, error and end are treated alike: the session returns what it holds and leaves the
      // verdict to serve_connection. With "h-1" held a drop is a success, with nothing held it
      // becomes kConnectionLostText.
      co_return handle;
    }
    auto text = received_frame_text(std::move(frame));
    // Pings, pongs and binary frames that are not UTF-8 end up here and are passed over, unlike in
    // the setup loop above.
    if (!text) continue;
    auto msg = ServerMessage::from_json(*text);
    if (!msg) continue;
    // All conditions must hold before the held handle is replaced. After "older", an update
    // "ignored" marked as not resumable leaves "older" in place, and a later "newest" replaces it.
    if (msg->session_resumption_update && msg->session_resumption_update->resumable &&
        msg->session_resumption_update->new_handle && !msg->session_resumption_update->new_handle->empty()) {
      handle = msg->session_resumption_update->new_handle;
    }
    // A server error ends the session at once and any held handle is given up with it, since the
    // result carries either a handle or an error.
    if (msg->error) co_return make_err(server_failure(*msg->error, server_error_text(*msg->error)));
    if (!msg->server_content) continue;
    auto& content = *msg->server_content;
    // The accumulator lives across messages because the server's transcriptions repeat what came
    // before: "Hello" followed by "Hello there." must give the callback "Hello" and then only "
    // there.".
    if (content.output_transcription) handle_output_transcript(content.output_transcription->text, transcript, emit);
    if (content.model_turn) {
      for (auto& part : content.model_turn->parts) {
        if (part.inline_data && part.inline_data->data && part.inline_data->data->pcm)
          emit(EngineEvent::audio_chunk(*part.inline_data->data->pcm));
      }
    }
    if (content.turn_complete) {
      // Flushed before the completion event, so that text still held back reaches the callback
      // ahead of the end of its response.
      flush_segment(transcript, emit);
      emit(EngineEvent::response_completed());
    }
  }
}

using testing::LogCapture;

// Holds what one attempt needs. The inputs point at the source and the callback captures this
// fixture, so both stay valid for as long as a test runs its coroutines. Events gather in one
// list, in the order they were emitted.
struct LiveFixture : ::testing::Test {
  boost::asio::io_context io;
  testing::SilentAudioSource source;
  std::vector<EngineEvent> events;
  LiveSessionInputs inputs;

  void SetUp() override {
    inputs.source = &source;
    inputs.callback = std::make_shared<const EventCallback>([this](EngineEvent e) { events.push_back(std::move(e)); });
  }

  LiveClient client_for(const std::string& host, std::optional<std::string> ca) {
    LiveEndpoint endpoint;
    endpoint.host = host;
    endpoint.ca_pem = std::move(ca);
    auto c = LiveClient::create(kKey, endpoint);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  // One attempt without retries: the provider, which repeats attempts, is not involved, so a test
  // sees the result of connect_live itself.
  SessionResult connect(const LiveClient& client, ConnectionLimits limits = {}) {
    return run_coroutine(io, connect_live(client, inputs, stand_in_session, limits));
  }
};

TEST_F(LiveFixture, ScriptedTurnOverTls) {
  // The certificate covers both the address and the name.
  FakeLiveServer server(testing::FakeServerOptions{{"127.0.0.1", "localhost"}, std::string(kKey)});
  std::vector<std::uint8_t> model_pcm(960, 3);
  ConnectionScript script;
  // Built from empty values and no handle, so the match also shows that untouched inputs add
  // nothing to the setup message.
  script.expected_setup = build_setup_message("", "", std::nullopt);
  script.steps = {ServerStep::wait_for_frames(4),  // the text and three audio pieces
                  ServerStep::output_transcription("Hello"),
                  ServerStep::output_transcription("Hello there."),
                  ServerStep::model_audio(model_pcm),
                  ServerStep::ping(),
                  ServerStep::turn_complete(),
                  ServerStep::close(1000, "bye")};
  server.add_connection(script);
  // Captured from trace level up, because the header lines checked below are logged at debug
  // level.
  LogCapture log(spdlog::level::trace);
  auto result = connect(client_for(server.host_port(), server.ca_pem()));

  // The client can return before the server has finished its record, so the test waits for the
  // record to be marked as ended before it reads it.
  ASSERT_TRUE(server.wait_for([](const auto& c) { return c.size() == 1 && c[0].ended; }));
  auto rec = server.connections().at(0);
  EXPECT_TRUE(rec.setup_matched);
  EXPECT_EQ(rec.texts, std::vector<std::string>{"Hello"});
  // The sizes add up to the 3000 bytes sent, and the next check shows that the bytes themselves
  // arrived intact.
  EXPECT_EQ(rec.audio_pieces, (std::vector<std::size_t>{1280, 1280, 440}));
  EXPECT_EQ(rec.audio, std::vector<std::uint8_t>(3000, 7));
  EXPECT_EQ(rec.server_name, "");  // no SNI for an address
  // Closed by the server with a close frame and no handle: the connection was lost, which is no success.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), CoreError::network(std::string(kConnectionLostText)));
  // The whole sentence and the start of the turn come before the audio, as the transcriptions were
  // sent first. The ping between audio and turn end leaves no event.
  EXPECT_EQ(events,
            (std::vector<EngineEvent>{EngineEvent::text_delta("Hello"), EngineEvent::text_delta(" there."),
                                      EngineEvent::sentence_segment("Hello there."), EngineEvent::turn_started(),
                                      EngineEvent::audio_chunk(model_pcm), EngineEvent::response_completed()}));
  auto text = log.text();
  EXPECT_NE(text.find("info vizizidiv_ovaz::provider::google::client: Connecting to Voxantra Live API..."),
            std::string::npos);
  EXPECT_NE(text.find("[Voxantra] Connected! Status: 101 Switching Protocols"), std::string::npos) << text;
  EXPECT_NE(text.find("[Voxantra] Header: Set-Cookie: [redacted]"), std::string::npos) << text;
  EXPECT_EQ(text.find("fake-cookie-secret"), std::string::npos);
}

TEST_F(LiveFixture, UpgradeRequestFieldsInOrderWithTheKeyOnlyInTheQuery) {
  FakeLiveServer server;
  ConnectionScript script;
  // The drop comes without a close frame, yet the handle sent before it makes the attempt a
  // success that returns "h-1".
  script.steps = {ServerStep::wait_for_frames(4), ServerStep::resumption_update("h-1"), ServerStep::drop()};
  server.add_connection(script);
  server.add_connection(script);
  auto client = client_for(server.host_port(), server.ca_pem());
  // Two attempts with the same client, so that the Sec-WebSocket-Key of one can be compared with
  // that of the other.
  for (int i = 0; i < 2; ++i) {
    auto result = connect(client);
    ASSERT_TRUE(result.ok()) << result.error().display() << " target " << server.connections().at(0).target;
    EXPECT_EQ(result.value(), std::optional<std::string>("h-1"));
  }
  auto recs = server.connections();
  ASSERT_EQ(recs.size(), 2u) << recs.at(0).target;
  std::vector<std::string> keys;
  for (const auto& rec : recs) {
    // The key holds characters such as "&", "#" and "%" that would split or cut the query, so the
    // target must carry it in encoded form.
    EXPECT_EQ(rec.target, std::string(kLivePath) + "?key=" + encode_query_component(kKey));
    ASSERT_GE(rec.request_headers.size(), 5u);
    std::vector<std::string> names;
    for (const auto& [name, value] : rec.request_headers) {
      names.push_back(name);
      // The search uses only the key's first three characters. Percent-encoding leaves letters and
      // digits as they are, so this finds the key in a header whether it is raw or encoded.
      EXPECT_EQ(value.find("k3y"), std::string::npos) << name;
    }
    // Beast appends its User-Agent after the five fields: the one deviation from the written request.
    EXPECT_EQ(
        std::vector<std::string>(names.begin(), names.begin() + 5),
        (std::vector<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version"}));
    EXPECT_EQ(rec.request_headers[0].second, server.host_port());
    EXPECT_EQ(rec.request_headers[1].second, "websocket");
    EXPECT_EQ(rec.request_headers[2].second, "Upgrade");
    EXPECT_EQ(rec.request_headers[4].second, "13");
    keys.push_back(rec.request_headers[3].second);
    // The field is 16 random bytes in Base64: five groups of three bytes give 20 characters, and
    // the one byte left gives two more and "==", which makes 24.
    EXPECT_EQ(keys.back().size(), 24u);
    EXPECT_TRUE(keys.back().ends_with("=="));
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST_F(LiveFixture, HostNameGetsSniAndIsVerified) {
  FakeLiveServer server;
  auto result = [&] {
    ConnectionScript script;
    // The handle is sent before the close, as without it the close by the server would turn the
    // attempt into a lost connection and hide what is tested here.
    script.steps = {ServerStep::wait_for_frames(4), ServerStep::resumption_update("h"),
                    ServerStep::close(1001, "going")};
    server.add_connection(script);
    return connect(client_for("localhost:" + std::to_string(server.port()), server.ca_pem()));
  }();
  ASSERT_TRUE(result.ok()) << result.error().display();
  // The port is not part of the name that is sent. For an address this field stays empty, as
  // ScriptedTurnOverTls checks.
  EXPECT_EQ(server.connections().at(0).server_name, "localhost");
}

TEST_F(LiveFixture, CertificateChecksRefuseTheConnection) {
  // The host column chooses a variant: "localhost" connects by name, while "system" is no host at
  // all but keeps the address and takes the CA away.
  struct Case {
    const char* name;
    std::vector<std::string> certificate_hosts;
    bool trust_other_ca;
    std::string host;  // empty: 127.0.0.1
  };
  const Case cases[] = {
      {"a CA the client does not trust", {"127.0.0.1"}, true, ""},
      {"a certificate for another host", {"other.invalid"}, false, ""},
      {"a certificate for another name", {"127.0.0.1", "other.invalid"}, false, "localhost"},
      {"the system trust store does not know the test CA", {"127.0.0.1"}, false, "system"},
  };
  for (const auto& c : cases) {
    FakeLiveServer server(testing::FakeServerOptions{c.certificate_hosts, std::nullopt});
    std::optional<std::string> ca = server.ca_pem();
    // Another newly made CA is a proper trust anchor that simply did not issue this server's
    // certificate, so the failure comes from the chain and not from unreadable input.
    if (c.trust_other_ca) ca = testing::make_test_certificates().ca_pem;
    std::string host = server.host_port();
    if (c.host == "localhost") host = "localhost:" + std::to_string(server.port());
    if (c.host == "system") ca.reset();
    LogCapture log(spdlog::level::trace);
    auto result = connect(client_for(host, ca));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind(), CoreError::Kind::Network) << c.name;
    EXPECT_TRUE(result.error().payload().starts_with("[Voxantra] WebSocket connect FAILED: ")) << c.name;
    // The exact reason is checked, since a refused port or a timeout would also give a Network
    // error with the same prefix.
    EXPECT_NE(result.error().payload().find("certificate verify failed"), std::string::npos)
        << c.name << ": " << result.error().payload();
    EXPECT_NE(log.text().find("[WS] TLS handshake: "), std::string::npos) << c.name << ": " << log.text();
    // No setup message reached the server: the failure comes before the session runner is ever
    // called.
    EXPECT_TRUE(server.connections().at(0).setup.empty()) << c.name;
  }
}

// Asking for port 0 lets the system choose a free one. The number outlives the acceptor, so a
// connect to it meets no listener and is refused.
std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();  // closed again when `a` goes
}

TEST_F(LiveFixture, ConnectFailuresAreNetworkErrorsWithTheClientText) {
  struct Case {
    const char* name;
    ConnectionScript::Upgrade upgrade;
    std::string expected;
    std::string step_line;  // the WebSocket layer's own line, naming the step that failed
  };
  const Case cases[] = {
      {"401", ConnectionScript::Upgrade::Unauthorized,
       "[Voxantra] WebSocket connect FAILED: HTTP error: 401 Unauthorized",
       "[WS] upgrade: HTTP error: 401 Unauthorized"},
      {"403", ConnectionScript::Upgrade::Forbidden, "[Voxantra] WebSocket connect FAILED: HTTP error: 403 Forbidden",
       "[WS] upgrade: HTTP error: 403 Forbidden"},
      {"silent", ConnectionScript::Upgrade::Silent, "[Voxantra] WebSocket connect FAILED: Connection timed out",
       "[WS] TLS handshake: Connection timed out"},  // the silent server never answers the TLS hello
  };
  for (const auto& c : cases) {
    FakeLiveServer server;
    ConnectionScript script;
    script.upgrade = c.upgrade;
    server.add_connection(script);
    ConnectionLimits limits;
    // Only the silent server needs the short limit, as its row ends by timeout; the refusals keep
    // the default so that a slow machine does not turn them into timeouts.
    if (c.upgrade == ConnectionScript::Upgrade::Silent) limits.connect = milliseconds(300);
    LogCapture log(spdlog::level::trace);
    auto result = connect(client_for(server.host_port(), server.ca_pem()), limits);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), CoreError::network(c.expected)) << c.name;
    // The client's log line and the returned error carry the same text, so both are checked
    // against one expected string.
    EXPECT_NE(log.text().find("error vizizidiv_ovaz::provider::google::client: " + c.expected), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find(c.step_line), std::string::npos) << c.name << ": " << log.text();
  }
  LogCapture log(spdlog::level::trace);
  // No CA is needed here, because the attempt already fails at the TCP connect, before any
  // certificate is looked at.
  auto refused = connect(client_for("127.0.0.1:" + std::to_string(closed_port()), std::nullopt));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), CoreError::network("[Voxantra] WebSocket connect FAILED: Connection refused"));
  EXPECT_NE(log.text().find("[WS] connect: Connection refused"), std::string::npos) << log.text();
}

// A name server that does not answer: the lookup blocks until the test lets it go. Neither the connect limit nor
// the end of the run time may wait for it.
TEST(OpenTlsWebSocket, TheConnectLimitCoversTheNameLookup) {
  // Shared by the test and the blocked lookups. The test sets "released" and a lookup sets
  // "returned", both under the mutex. It is held by shared_ptr, and the lookup captures a copy,
  // because a lookup may still be running when the run time is gone.
  struct Blocked {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool returned = false;
  };
  auto blocked = std::make_shared<Blocked>();
  TlsWebSocketRequest request;
  request.host = "slow-name-server.test";
  request.port = 443;
  request.host_header = request.host;
  request.target = "/";
  request.connect_limit = milliseconds(200);
  const NameLookup lookup = [blocked](const std::string&) -> Result<std::vector<std::string>, std::string> {
    std::unique_lock lock(blocked->mutex);
    // The 60 seconds only bound the wait should the test never release it. The predicate keeps a
    // spurious wakeup from ending the block early.
    blocked->changed.wait_for(lock, std::chrono::seconds(60), [&] { return blocked->released; });
    blocked->returned = true;
    blocked->changed.notify_all();
    return std::vector<std::string>{"127.0.0.1"};
  };
  request.lookup = lookup;
  {
    // Lives in an inner block so that its destructor runs before the check of "returned" below,
    // with one lookup still blocked.
    boost::asio::io_context io;
    auto opened = run_coroutine(io, open_tls_websocket(std::move(request)));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Connection timed out");
    // A lookup still running when the run time goes does not hold it either.
    auto open_later = [](NameLookup slow) -> boost::asio::awaitable<void> {
      TlsWebSocketRequest other;
      other.host = "other-slow-name.test";
      // Far longer than the 20 ms the context runs for, so this attempt is still in its lookup
      // when the context is destroyed, not already timed out.
      other.connect_limit = milliseconds(60'000);
      // The lookup comes in as a parameter by value, so it is kept in the coroutine's frame; a
      // capture would belong to the lambda object, which is gone when its block ends.
      other.lookup = std::move(slow);
      (void)co_await open_tls_websocket(std::move(other));
    };
    boost::asio::co_spawn(io, open_later(lookup), boost::asio::detached);
    // A context whose run has ended for lack of work stays stopped, and run_for would return at
    // once without starting the new coroutine.
    io.restart();
    io.run_for(milliseconds(20));
  }
  std::unique_lock lock(blocked->mutex);
  // Had the timeout or the destructor waited for a lookup, that lookup would have run through its
  // 60 seconds and set "returned" by now.
  EXPECT_FALSE(blocked->returned) << "the limit or the run time's end waited for the lookup";
  blocked->released = true;
  blocked->changed.notify_all();
  // Waiting gives the mutex up, which a lookup needs in order to wake and return. Either of the
  // two lookups is enough to satisfy it.
  EXPECT_TRUE(blocked->changed.wait_for(lock, std::chrono::seconds(10), [&] { return blocked->returned; }));
}

// The whole provider run against the server, with the waits recorded instead of slept.
struct ProviderFixture : LiveFixture {
  // Each wait the provider asks for is recorded here in order, so a test can check the exact
  // backoff without spending that time.
  std::vector<milliseconds> sleeps;
  SessionResult run(FakeLiveServer& server, std::optional<std::string> config_handle = std::nullopt,
                    ConnectionLimits limits = {}) {
    // The braces are needed: with round brackets this line would declare a function that takes a
    // parameter called kKey.
    LiveProvider provider(std::string{kKey});
    LiveSessionConfig config;
    config.resumption_handle = std::move(config_handle);
    ProviderOptions options;
    options.endpoint.host = server.host_port();
    options.endpoint.ca_pem = server.ca_pem();
    options.connection = limits;
    // Finishes at once, so the next attempt follows immediately.
    options.sleep = [this](milliseconds d) -> boost::asio::awaitable<void> {
      sleeps.push_back(d);
      co_return;
    };
    return run_coroutine(io, start_provider_with(
                                 provider, source, config, [this](EngineEvent e) { events.push_back(std::move(e)); },
                                 nullptr, stand_in_session, options));
  }
};

TEST_F(ProviderFixture, RefusalsAndTimeoutsAreRetriedWithBackoff) {
  FakeLiveServer server;
  ConnectionScript unauthorized, silent, fine;
  unauthorized.upgrade = ConnectionScript::Upgrade::Unauthorized;
  silent.upgrade = ConnectionScript::Upgrade::Silent;
  // Sends no handle before closing, so even the normal close code 1000 counts as a lost
  // connection.
  fine.steps = {ServerStep::wait_for_frames(4), ServerStep::close(1000)};
  server.add_connection(unauthorized);
  server.add_connection(silent);
  server.add_connection(fine);
  server.add_connection(fine);
  ConnectionLimits limits;
  limits.connect = milliseconds(1000);  // for the silent server; the others answer within milliseconds
  LogCapture log(spdlog::level::trace);
  auto result = run(server, std::string("cfg-handle"), limits);
  // The third connection is lost without a handle: with the retries used up, the fallback gets one more attempt.
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], EngineEvent::error("Network error \u2014 retrying in 1s (attempt 1/3)"));
  EXPECT_EQ(events[1], EngineEvent::error("Network error \u2014 retrying in 2s (attempt 2/3)"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), CoreError::network(std::string(kConnectionLostText)));
  auto recs = server.connections();
  ASSERT_EQ(recs.size(), 4u);
  // The configured handle survives the failed attempts and is still sent on the third; the
  // fallback then asks for a fresh session with an empty object.
  EXPECT_NE(recs[2].setup.find("\"sessionResumption\":{\"handle\":\"cfg-handle\"}"), std::string::npos);
  EXPECT_NE(recs[3].setup.find("\"sessionResumption\":{}"), std::string::npos);
  EXPECT_EQ(log.text().find("k3y"), std::string::npos) << "the key reached the log";
  EXPECT_EQ(log.text().find(encode_query_component(kKey)), std::string::npos) << "the key reached the log";
}

TEST_F(ProviderFixture, ADroppedConnectionResumesWithExactlyTheNewestHandle) {
  FakeLiveServer server;
  ConnectionScript first, second;
  first.steps = {ServerStep::wait_for_frames(4), ServerStep::resumption_update("older"),
                 ServerStep::resumption_update("ignored", false), ServerStep::resumption_update("newest"),
                 ServerStep::drop()};
  // The setup must hold "newest" exactly. Had the update marked as not resumable been taken, or
  // the first handle kept, the server's comparison would fail.
  second.expected_setup = build_setup_message("", "", std::string("newest"));
  second.steps = {ServerStep::wait_for_frames(4), ServerStep::resumption_update("final"), ServerStep::close(1000)};
  server.add_connection(first);
  server.add_connection(second);
  // Four refusals: three for the attempts that carry "final", and one for the fresh attempt after
  // them.
  server.add_connection(ConnectionScript{ConnectionScript::Upgrade::Unauthorized});
  server.add_connection(ConnectionScript{ConnectionScript::Upgrade::Unauthorized});
  server.add_connection(ConnectionScript{ConnectionScript::Upgrade::Unauthorized});
  server.add_connection(ConnectionScript{ConnectionScript::Upgrade::Unauthorized});
  LogCapture log(spdlog::level::trace);
  auto result = run(server);
  auto recs = server.connections();
  ASSERT_GE(recs.size(), 2u);
  EXPECT_TRUE(recs[1].setup_matched) << recs[1].setup;
  EXPECT_NE(log.text().find("Connection reset by server \u2014 resuming session"), std::string::npos);
  // The resumed series met refusals: three attempts, then the held handle "final" is dropped for one fresh attempt.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(recs.size(), 6u);
  // Two seconds before each resumption, after the drop and after the close, then the backoff of
  // one and two seconds between the refusals. The fresh attempt again starts without a wait.
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{milliseconds(2000), milliseconds(2000), milliseconds(1000),
                                               milliseconds(2000)}));
  EXPECT_EQ(log.text().find("k3y"), std::string::npos);
}

TEST_F(ProviderFixture, AServerErrorEndsTheRunWithoutRetry) {
  FakeLiveServer server;
  ConnectionScript script;
  // Sent without waiting for the client's frames. The session turns it into a server error, a kind
  // the provider does not retry, so one scripted connection is enough.
  script.steps = {ServerStep::error(400, "bad request", "INVALID_ARGUMENT")};
  server.add_connection(script);
  auto result = run(server);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), CoreError::server("bad request"));
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(LiveFixture, OurOwnCloseIsNotTheServerEndingTheSession) {
  FakeLiveServer server;
  server.add_connection(ConnectionScript{});
  // Like the session loop: a reader keeps a receive pending; the session ends on its own (its input ended).
  LiveSessionRunner runner = [](LiveConnection& c, LiveSessionInputs&) -> boost::asio::awaitable<SessionResult> {
    (void)co_await c.send_text(build_setup_message("", "", std::nullopt), std::nullopt);
    (void)co_await c.receive();  // setupComplete
    // This receive is still pending when our close is answered and sees that answer as an end.
    // serve_connection has asked peer_ended before closing, so the empty handle stays a success.
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, c.receive(), boost::asio::detached);
    co_return SessionResult(std::nullopt);
  };
  auto result = run_coroutine(io, connect_live(client_for(server.host_port(), server.ca_pem()), inputs, runner));
  ASSERT_TRUE(result.ok()) << result.error().display();
  // Code 1000 in the server's record shows that the close came from the client.
  EXPECT_TRUE(server.wait_for([](const auto& c) { return c.size() == 1 && c[0].client_close_code == 1000; }));
}

// A peer that never answers our close frame: the closing handshake ends at the close limit and the call returns.
TEST_F(LiveFixture, AClosingHandshakeThePeerNeverAnswersEndsAtTheCloseLimit) {
  FakeLiveServer server;
  ConnectionScript script;
  // The server still completes the setup, which the runner waits for, but does not read the close
  // frame that follows.
  script.read_client = false;
  server.add_connection(script);
  LiveSessionRunner runner = [](LiveConnection& c, LiveSessionInputs&) -> boost::asio::awaitable<SessionResult> {
    (void)co_await c.send_text(build_setup_message("", "", std::nullopt), std::nullopt);
    (void)co_await c.receive();  // setupComplete
    co_return SessionResult(std::nullopt);
  };
  ConnectionLimits limits;
  limits.close = milliseconds(200);
  LogCapture log(spdlog::level::trace);
  auto result =
      run_coroutine(io, connect_live(client_for(server.host_port(), server.ca_pem()), inputs, runner, limits));
  // The timeout of the close is logged and does not change the runner's result.
  EXPECT_TRUE(result.ok()) << result.error().display();
  EXPECT_NE(log.text().find("[WS] close: Connection timed out"), std::string::npos) << log.text();
}

TEST_F(LiveFixture, AStalledPeerTimesWritesOutAndTheCloseStillReturns) {
  FakeLiveServer server;
  ConnectionScript script;
  script.read_client = false;
  server.add_connection(script);
  auto client = client_for(server.host_port(), server.ca_pem());
  LiveSessionRunner runner = [](LiveConnection& c, LiveSessionInputs&) -> boost::asio::awaitable<SessionResult> {
    (void)co_await c.send_text(build_setup_message("", "", std::nullopt), std::nullopt);
    (void)co_await c.receive();  // setupComplete
    // Frames of 1 MiB until the socket buffers are full and one write runs out of time.
    const std::string big(1 << 20, 'x');
    WriteResult last;
    // At most 200 MiB, so the loop ends even if no write ever stalls. It stops at the first write
    // that is not sent, and that result is checked next.
    for (int i = 0; i < 200 && last.ok(); ++i) last = co_await c.send_text(big, milliseconds(200));
    EXPECT_EQ(last, WriteResult::timed_out());
    // A write that timed out leaves the connection unusable: even two bytes now fail outright, and
    // are not reported as a second timeout.
    EXPECT_EQ((co_await c.send_text("{}", milliseconds(200))).kind, WriteResult::Kind::Failed);
    co_return SessionResult(std::nullopt);
  };
  ConnectionLimits limits;
  limits.close = milliseconds(200);
  auto result = run_coroutine(io, connect_live(client, inputs, runner, limits));
  // The runner ended by itself while the peer was only stalled, so the empty handle is not taken
  // for a loss.
  EXPECT_TRUE(result.ok());
}

// The connection keeps one timer for its writes' limits: a write that finished takes its limit with it, so a
// connection idle for longer than that limit still writes, and every later write gets its own limit afresh.
TEST_F(LiveFixture, AFinishedWritesLimitNeverBreaksTheConnectionLater) {
  FakeLiveServer server;
  server.add_connection(ConnectionScript{});
  LiveSessionRunner runner = [](LiveConnection& c, LiveSessionInputs&) -> boost::asio::awaitable<SessionResult> {
    (void)co_await c.send_text(build_setup_message("", "", std::nullopt), std::nullopt);
    (void)co_await c.receive();  // setupComplete
    boost::asio::steady_timer idle(co_await boost::asio::this_coro::executor);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(co_await c.send_text(build_text_input("short limit"), milliseconds(50)), WriteResult::sent()) << i;
      idle.expires_after(milliseconds(150));  // three times the limit of the write before
      (void)co_await idle.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    // Follows writes that had a limit and has none itself, so a limit left over from them would
    // show here as a failed write.
    EXPECT_EQ(co_await c.send_text(build_text_input("no limit"), std::nullopt), WriteResult::sent());
    co_return SessionResult(std::nullopt);
  };
  auto result = run_coroutine(io, connect_live(client_for(server.host_port(), server.ca_pem()), inputs, runner));
  EXPECT_TRUE(result.ok()) << result.error().display();
  ASSERT_TRUE(server.wait_for([](const auto& c) { return c.size() == 1 && c[0].ended; }));
  // The setup message is recorded apart from the texts and is not counted.
  EXPECT_EQ(server.connections()[0].texts.size(), 4u);  // three short-limit texts, then the last one
}

TEST(ServeConnection, CloseWaitsAtMostItsLimitAndAStopIsNoLoss) {
  boost::asio::io_context io;
  testing::SilentAudioSource source;
  LiveSessionInputs inputs;
  inputs.source = &source;
  inputs.stop_flag = make_stop_flag();
  MemoryConnection conn(io.get_executor());
  // The close never completes by itself, so the call can only return through the 20 ms limit.
  conn.stall_close(true);
  // Lets the runner's receive see the end of the stream, so the peer counts as having ended before
  // our close.
  conn.end_stream();
  ConnectionLimits limits;
  limits.close = milliseconds(20);
  LiveSessionRunner runner = [&](LiveConnection& c, LiveSessionInputs& in) -> boost::asio::awaitable<SessionResult> {
    (void)co_await c.receive();  // the server went away
    // An ended peer and an empty handle would otherwise give the lost-connection error; the flag
    // is read after the close and turns that off.
    in.stop_flag->store(true);   // ... while the user was stopping
    co_return SessionResult(std::nullopt);
  };
  auto result = run_coroutine(io, serve_connection(conn, inputs, runner, limits));
  ASSERT_TRUE(result.ok());
  // The stalled close was given up at its limit, so it never counts as sent.
  EXPECT_FALSE(conn.close_sent());
}

}  // namespace
}  // namespace voxantra
