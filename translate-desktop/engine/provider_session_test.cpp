// The session run against the fakes: the real engine thread, the real live model client over TLS to the fake
// live-model server, and the real relay client over HTTPS to the fake relay. One table of endings, and the chain of
// a resumed session.
#include "engine/provider_session.h"

#include <gtest/gtest.h>

#include "engine/testing/engine_harness.h"
#include "provider/google/testing/fake_live_server.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;

void point_at(EngineHarness& h, const FakeLiveServer& server) {
  h.services->provider_options = [host = server.host_port(), ca = server.ca_pem()] {
    ProviderOptions o;
    o.endpoint.host = host;
    o.endpoint.ca_pem = ca;
    o.sleep = [](std::chrono::milliseconds) -> boost::asio::awaitable<void> { co_return; };
    return o;
  };
}

// One model turn; then the server waits for the client to close (the learner stops after the turn).
ConnectionScript one_turn(std::vector<ServerStep> first = {}) {
  ConnectionScript s;
  s.steps = std::move(first);
  s.steps.push_back(ServerStep::output_transcription("Hello there."));
  s.steps.push_back(ServerStep::turn_complete());
  return s;
}

ConnectionScript refusing() {
  ConnectionScript s;
  s.steps = {ServerStep::error(404, "Session not found", "NOT_FOUND")};
  return s;
}

// A microphone that delivers a little silence and is then lost for good (its device did not come back).
class LostMicrophone final : public AudioSource {
 public:
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override {
    if (stop_->load() || left_ == 0) co_return std::nullopt;
    --left_;
    co_return PcmChunk(320, 0);
  }
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }
  std::optional<std::string> lost_reason() const override {
    if (left_ > 0) return std::nullopt;
    return std::string("Microphone lost: Connection terminated");
  }

 private:
  int left_ = 3;
  StopFlag stop_ = make_stop_flag();
};

struct OutcomeCase {
  const char* name;
  std::vector<ConnectionScript> scripts;
  HttpReply relay_answer;
  bool stop_after_turn = false;       // the learner stops once the model's turn is done
  bool reported_by_watchdog = false;  // the watchdog told the relay first
  std::vector<std::string> tail;      // the last page events (names and payloads), in order
  EngineState final_state;
  std::vector<std::string> relay_calls;  // relay_requests()
  std::optional<ResumeRecord> record;
  std::function<AudioSourcePtr()> microphone = nullptr;  // none: the harness's silent microphone
};

std::vector<std::string> names_and_payloads(const std::vector<PageEvent>& events) {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const auto& e : events) out.push_back(e.name + " " + e.payload);
  return out;
}

TEST(SessionRun, Endings) {
  const std::string connect = R"(connect Bearer user-key {"platform":"desktop"})";
  auto disconnect = [](const std::string& seconds) {
    return R"(disconnect Bearer user-key {"seconds":)" + seconds + R"(,"session_id":"sid-1"})";
  };
  const HttpReply sid_1 = FakeRelay::connect_reply("sid-1", "key-1");
  ConnectionScript failing;
  failing.steps = {ServerStep::error(400, "Invalid voice", "INVALID_ARGUMENT")};

  const std::vector<OutcomeCase> cases = {
      {"stopped without a handle",
       {one_turn()},
       sid_1,
       true,
       false,
       {"translation-done null", "engine-state \"Idle\""},
       EngineState::idle(),
       {connect, disconnect("61")},
       std::nullopt},
      {"stopped with a handle",
       {one_turn({ServerStep::resumption_update("h-1")})},
       sid_1,
       true,
       false,
       {"translation-done null", "engine-state \"Idle\""},
       EngineState::idle(),
       {connect, disconnect("61")},
       ResumeRecord{"key-1", "sid-1", "h-1"}},
      {"relay refuses",
       {},
       HttpReply::text(503, "down"),
       false,
       false,
       {"engine-state \"Streaming\"", "engine-error \"Connect failed (503 Service Unavailable): down\""},
       EngineState::failed("Connect failed (503 Service Unavailable): down"),
       {connect},
       std::nullopt},
      {"live model fails",
       {failing},
       sid_1,
       false,
       false,
       {"engine-error \"Provider session error: Server error: Invalid voice\"", "engine-state \"Idle\""},
       EngineState::idle(),
       {connect, disconnect("0")},
       std::nullopt},
      {"microphone lost",
       {ConnectionScript{}},
       sid_1,
       false,
       false,
       {"engine-error \"Microphone lost: Connection terminated\"", "engine-state \"Idle\""},
       EngineState::idle(),
       {connect, disconnect("0")},
       std::nullopt,
       [] { return AudioSourcePtr(std::make_unique<LostMicrophone>()); }},
      {"already reported by the watchdog",
       {one_turn()},
       sid_1,
       true,
       true,
       {"translation-done null", "engine-state \"Idle\""},
       EngineState::idle(),
       {connect},
       std::nullopt},
  };
  for (const auto& c : cases) {
    FakeLiveServer server;
    for (const auto& s : c.scripts) server.add_connection(s);
    EngineHarness h;
    point_at(h, server);
    if (c.microphone) h.make_microphone = c.microphone;
    auto clock = std::make_shared<ManualClock>();
    h.services->clock = clock;
    h.relay.queue_connect(c.relay_answer);
    h.state.resume_record.set(std::nullopt);
    h.page->on_emit = [&](std::string_view name) {
      if (name == "engine-state" && c.reported_by_watchdog) h.state.disconnect_reported->store(true);
      if (name == "translation-done") {
        clock->advance(61'900ms);  // a session of 61.9 s counts 61
        if (c.stop_after_turn) h.stop_session();
      }
    };
    h.run();

    const auto events = names_and_payloads(h.page->without_levels());
    ASSERT_GE(events.size(), c.tail.size()) << c.name;
    EXPECT_EQ(events.front(), "engine-state \"Streaming\"") << c.name;
    EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<long>(c.tail.size()), events.end()), c.tail)
        << c.name;
    if (!c.tail.empty() && c.tail.back() == "engine-state \"Idle\"") {
      // Nothing of the session follows its "Idle", not even a level report.
      EXPECT_EQ(h.page->events().back(), (PageEvent{"engine-state", "\"Idle\""})) << c.name;
    }
    EXPECT_EQ(h.state.engine_state.get(), c.final_state) << c.name;
    EXPECT_EQ(relay_requests(h.relay), c.relay_calls) << c.name;
    const auto record = h.state.resume_record.get();
    EXPECT_EQ(record.has_value(), c.record.has_value()) << c.name;
    if (record && c.record) {
      EXPECT_EQ(record->session_id, c.record->session_id) << c.name;
      EXPECT_EQ(record->live_key, c.record->live_key) << c.name;
      EXPECT_EQ(record->resumption_handle, c.record->resumption_handle) << c.name;
    }
    EXPECT_FALSE(h.state.relay_session.get().has_value()) << c.name;
    EXPECT_FALSE(h.state.session->lifecycle().kind == SessionLifecycle::Kind::Running) << c.name;
  }
}

TEST(SessionRun, ResumedSessionThatFailsRetriesOnceWithAFreshRelaySession) {
  FakeLiveServer server;
  server.add_connection(one_turn({ServerStep::resumption_update("h-1")}));
  EngineHarness h;
  point_at(h, server);
  auto clock = std::make_shared<ManualClock>();
  h.services->clock = clock;
  h.relay.queue_connect(FakeRelay::connect_reply("sid-1", "key-1"));
  h.page->on_emit = [&](std::string_view name) {
    if (name == "translation-done") {
      clock->advance(61s);
      h.stop_session();
    }
  };
  h.run();  // leaves a resumable session behind
  ASSERT_TRUE(h.state.resume_record.get().has_value());

  // The next run resumes without a connect. The model refuses the resumption (and the client's own fresh try with
  // the old key), so the run asks the relay once more; the disconnect goes to the new relay session with the seconds
  // counted from the first attempt: 3 s before the second connect and 5 s after it.
  server.add_connection(refusing());
  server.add_connection(refusing());
  server.add_connection(one_turn());
  h.relay.server().on("POST", "/v1/connect", [clock](const RecordedRequest&) {
    clock->advance(3s);
    return FakeRelay::connect_reply("sid-2", "key-2");
  });
  h.page->on_emit = [&](std::string_view name) {
    if (name == "translation-done") {
      clock->advance(5s);
      h.stop_session();
    }
  };
  h.run();

  EXPECT_EQ(relay_requests(h.relay),
            (std::vector<std::string>{R"(connect Bearer user-key {"platform":"desktop"})",
                                      R"(disconnect Bearer user-key {"seconds":61,"session_id":"sid-1"})",
                                      R"(connect Bearer user-key {"platform":"desktop"})",
                                      R"(disconnect Bearer user-key {"seconds":8,"session_id":"sid-2"})"}));
  const auto connections = server.connections();
  ASSERT_EQ(connections.size(), 4u);
  EXPECT_NE(connections[1].setup.find("h-1"), std::string::npos);  // resumed with the stored handle and key
  EXPECT_NE(connections[1].target.find("key=key-1"), std::string::npos);
  EXPECT_NE(connections[3].target.find("key=key-2"), std::string::npos);  // the fresh relay session's key
  EXPECT_EQ(connections[3].setup.find("h-1"), std::string::npos);
  const auto events = names_and_payloads(h.page->without_levels());
  EXPECT_EQ(std::count(events.begin(), events.end(), "engine-state \"Streaming\""), 2);  // the retry announces nothing
  for (const auto& e : events) EXPECT_EQ(e.find("Provider session error"), std::string::npos) << e;
  EXPECT_EQ(events.back(), "engine-state \"Idle\"");
  EXPECT_FALSE(h.state.resume_record.get().has_value());
}

}  // namespace
}  // namespace voxantra::testing
