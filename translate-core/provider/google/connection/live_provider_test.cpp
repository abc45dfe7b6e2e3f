/*
 * Drives the provider's connection loop with scripted results in place of a network and with
 * recorded waits in place of timers, so the tests take no real time. The helper run_provider feeds
 * one scripted attempt to each connection and collects what the loop did: handles offered, waits,
 * events, log and final result. The tests then compare these records with the expected course of
 * retries, resumptions, the single fresh start and stops. The last two tests set up the provider
 * themselves, because they look at the moment before the first connection and at who owns the
 * receivers.
 */
#include "provider/google/connection/live_provider.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <deque>

#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/run_coroutine.h"
#include "provider/google/testing/silent_audio_source.h"

namespace voxantra {
namespace {

using std::chrono::milliseconds;
using Handle = std::optional<std::string>;

// One scripted connection attempt: the result it gives, and optionally raising the stop flag while it "runs".
struct Attempt {
  SessionResult result;
  bool raise_stop = false;
  Handle received;  // the handle the server gave on this connection before it ended
};

// Without an argument the connection ends well and gives no handle, which ends the run.
Attempt ok(Handle h = std::nullopt) { return {SessionResult(std::move(h))}; }
Attempt fail(CoreError e) { return {SessionResult(make_err(std::move(e)))}; }

// What one run did, in order. Each list has one entry per occurrence, so comparing a whole list
// also checks how many there were.
struct Record {
  std::vector<Handle> handles_offered;  // the setup handle of each attempt
  std::vector<milliseconds> sleeps;
  std::vector<EngineEvent> events;
  std::string log;
  SessionResult result = SessionResult(std::nullopt);
};

// Plays the script to its end and fails the test if attempts are missing or left over, so the
// script's length is itself an expectation. `during_sleep` runs inside each wait, which lets a
// test raise the stop flag at that point.
Record run_provider(std::deque<Attempt> script, Handle config_handle, StopFlag stop = make_stop_flag(),
                    std::function<void(Record&)> during_sleep = {}) {
  boost::asio::io_context io;
  LiveProvider provider("KEY");
  testing::SilentAudioSource source;
  LiveSessionConfig config;
  config.resumption_handle = std::move(config_handle);
  Record run;
  ProviderOptions options;
  options.endpoint.host = "127.0.0.1:1";
  options.connect = [&](const LiveClient&, LiveSessionInputs& inputs) -> boost::asio::awaitable<SessionResult> {
    run.handles_offered.push_back(inputs.values.resumption_handle);
    EXPECT_FALSE(inputs.values.is_translate_mode);
    if (script.empty()) {
      ADD_FAILURE() << "more attempts than scripted";
      // An internal error is given so that the coroutine still returns a result after the failure
      // is noted.
      co_return make_err(CoreError::internal("unscripted"));
    }
    Attempt a = std::move(script.front());
    script.pop_front();
    // Raised before the result is returned, so the loop sees the flag as soon as it has that
    // result.
    if (a.raise_stop) stop->store(true);
    // Set apart from the result, since a connection may receive a handle and still end in an
    // error.
    inputs.received_handle = std::move(a.received);
    co_return std::move(a.result);
  };
  options.sleep = [&](milliseconds d) -> boost::asio::awaitable<void> {
    run.sleeps.push_back(d);
    if (during_sleep) during_sleep(run);
    co_return;
  };
  testing::LogCapture log;
  // The runner can stay empty because `options.connect` is set, and the loop uses the runner only
  // to build its default connector. The callbacks refer to locals of this function, which is sound
  // because the task is run to its end before it returns.
  auto task = start_provider_with(
      provider, source, config, [&](EngineEvent e) { run.events.push_back(std::move(e)); }, stop, LiveSessionRunner{},
      options);
  run.result = testing::run_coroutine(io, std::move(task));
  run.log = log.text();
  EXPECT_TRUE(script.empty()) << "scripted attempts left over";
  return run;
}

// The "/3" is the default maximum number of attempts, which run_provider leaves unchanged.
std::string network_notice(int s, int attempt) {
  return "Network error \u2014 retrying in " + std::to_string(s) + "s (attempt " + std::to_string(attempt) + "/3)";
}

TEST(ProviderLimits, WrittenValues) {
  ProviderLimits l;
  EXPECT_EQ(l.max_attempts, 3u);
  // The factor is 1 shifted left by attempt - 1: 1000 ms × 1 for the first failure, × 2 for the
  // second.
  EXPECT_EQ(l.backoff(1), milliseconds(1000));
  EXPECT_EQ(l.backoff(2), milliseconds(2000));
  EXPECT_EQ(l.resume_pause, milliseconds(2000));
}

// The only wait belongs to the failure; the success that follows has no handle and there was none
// before, so the result is empty.
TEST(ProviderRun, NetworkFailureThenSuccess) {
  auto run = run_provider({fail(CoreError::network("x")), ok()}, std::nullopt);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.result.value(), std::nullopt);
  EXPECT_EQ(run.sleeps, (std::vector<milliseconds>{milliseconds(1000)}));
  EXPECT_EQ(run.events, (std::vector<EngineEvent>{EngineEvent::error(network_notice(1, 1))}));
  EXPECT_NE(run.log.find("[Voxantra] Starting provider"), std::string::npos);
  EXPECT_NE(run.log.find("warning vizizidiv_ovaz::provider::google::client: [Voxantra] " + network_notice(1, 1)),
            std::string::npos)
      << run.log;
}

TEST(ProviderRun, ThreeNetworkFailuresWithoutHandleEndTheRun) {
  auto run = run_provider({fail(CoreError::network("a")), fail(CoreError::network("b")), fail(CoreError::network("c"))},
                          std::nullopt);
  ASSERT_FALSE(run.result.ok());
  // The error returned is the last one, not the first. Failure 3 brings neither a wait nor a
  // notice, and without a handle there is no fresh start to try.
  EXPECT_EQ(run.result.error(), CoreError::network("c"));
  EXPECT_EQ(run.sleeps, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
  EXPECT_EQ(run.events, (std::vector<EngineEvent>{EngineEvent::error(network_notice(1, 1)),
                                                  EngineEvent::error(network_notice(2, 2))}));
}

TEST(ProviderRun, ConflictUsesItsOwnNotice) {
  auto run = run_provider({fail(CoreError::conflict("busy")), ok()}, std::nullopt);
  EXPECT_EQ(run.events,
            (std::vector<EngineEvent>{EngineEvent::error("API conflict \u2014 retrying in 1s (attempt 1/3)")}));
}

// A server error is not retried, so the handle "old" is dropped and the fresh session starts at
// once, with no wait and no event.
TEST(ProviderRun, RefusedResumptionFallsBackOnceToAFreshSession) {
  auto run = run_provider({fail(CoreError::server("bad handle")), ok()}, Handle("old"));
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.result.value(), std::nullopt);
  EXPECT_EQ(run.handles_offered, (std::vector<Handle>{Handle("old"), std::nullopt}));
  EXPECT_TRUE(run.sleeps.empty());
  EXPECT_NE(run.log.find("Previous session not resumable \u2014 starting a fresh session"), std::string::npos);
}

// The handle is kept through all three attempts of the series and dropped only then. The fourth
// failure finds the series used up and the fresh start spent.
TEST(ProviderRun, FallbackAfterThreeNetworkFailuresGetsOneAttempt) {
  auto run = run_provider({fail(CoreError::network("1")), fail(CoreError::network("2")), fail(CoreError::network("3")),
                           fail(CoreError::network("4"))},
                          Handle("old"));
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error(), CoreError::network("4"));
  EXPECT_EQ(run.handles_offered, (std::vector<Handle>{Handle("old"), Handle("old"), Handle("old"), std::nullopt}));
}

// The first refusal spends the fresh start. That session then yields "h2", but success does not
// give the fresh start back, so the refusal of "h2" ends the run.
TEST(ProviderRun, FallbackIsUsedAtMostOnce) {
  auto run =
      run_provider({fail(CoreError::server("x")), ok(Handle("h2")), fail(CoreError::server("y"))}, Handle("old"));
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error(), CoreError::server("y"));
  EXPECT_EQ(run.handles_offered, (std::vector<Handle>{Handle("old"), std::nullopt, Handle("h2")}));
}

TEST(ProviderRun, AHandleResumesAfterThePauseWithANewSeries) {
  auto run = run_provider({ok(Handle("h1")), fail(CoreError::network("a")), fail(CoreError::network("b")), ok()},
                          std::nullopt);
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.result.value(), Handle("h1"));
  EXPECT_EQ(run.handles_offered, (std::vector<Handle>{std::nullopt, Handle("h1"), Handle("h1"), Handle("h1")}));
  // First the pause before resuming, then the back-offs of a series that starts again at 1 s. The
  // last connection gives no handle, so "h1" is still the newest and is returned.
  EXPECT_EQ(run.sleeps, (std::vector<milliseconds>{milliseconds(2000), milliseconds(1000), milliseconds(2000)}));
  EXPECT_NE(run.log.find("info vizizidiv_ovaz::provider::google::client: [Voxantra] Connection reset by server "
                         "\u2014 resuming session"),
            std::string::npos)
      << run.log;
}

// A connection that received a handle and then failed (a write that broke, a server error) is resumed with that
// handle; a retryable failure opens a new series, since the connection had worked.
TEST(ProviderRun, AFailedConnectionIsResumedWithTheHandleItReceived) {
  auto broke = [](std::string why, Handle received) {
    Attempt a = fail(CoreError::network(std::move(why)));
    a.received = std::move(received);
    return a;
  };
  auto run = run_provider({fail(CoreError::network("a")), broke("Audio write failed or timed out", "h1"),
                           broke("Audio write failed or timed out", "h2"), fail(CoreError::network("b")), ok()},
                          Handle("cfg"));
  ASSERT_TRUE(run.result.ok());
  EXPECT_EQ(run.result.value(), Handle("h2"));
  // The handle offered changes only after a connection has received one: "h1" came on the second
  // connection and is offered on the third, and "h2" came on the third.
  EXPECT_EQ(run.handles_offered,
            (std::vector<Handle>{Handle("cfg"), Handle("cfg"), Handle("h1"), Handle("h2"), Handle("h2")}));
  // Connections 2 and 3 each received a handle, so their failures count as attempt 1 again. The
  // fourth received none and is the second failure in the series that connection 3 opened, hence 2
  // s.
  EXPECT_EQ(run.events, (std::vector<EngineEvent>{
                            EngineEvent::error(network_notice(1, 1)), EngineEvent::error(network_notice(1, 1)),
                            EngineEvent::error(network_notice(1, 1)), EngineEvent::error(network_notice(2, 2))}));

  // A non-retryable end after a handle: the fallback drops even the newest handle, once.
  auto refused = run_provider({[] {
                                 Attempt a = fail(CoreError::server("internal"));
                                 a.received = "h1";
                                 return a;
                               }(),
                               ok()},
                              std::nullopt);
  // "h1" became the held handle although its connection failed, which is what makes the fresh
  // start possible here; with no handle held the server error would have ended the run.
  EXPECT_EQ(refused.handles_offered, (std::vector<Handle>{std::nullopt, std::nullopt}));
}

TEST(ProviderRun, NoHandleFromTheServerReturnsTheConfigurationHandle) {
  auto run = run_provider({ok()}, Handle("cfg"));
  EXPECT_EQ(run.result.value(), Handle("cfg"));
}

// The flag is already up when the result arrives, so the run returns before it logs the resumption
// or pauses for it.
TEST(ProviderRun, StopFlagDuringAConnectionReturnsItsHandleAtOnce) {
  auto run = run_provider({{SessionResult(Handle("h")), true}}, std::nullopt);
  EXPECT_EQ(run.result.value(), Handle("h"));
  EXPECT_TRUE(run.sleeps.empty());
  EXPECT_EQ(run.log.find("resuming session"), std::string::npos);
}

TEST(ProviderRun, StopFlagDuringBackoffEndsWithTheError) {
  auto stop = make_stop_flag();
  // The script has a single attempt, so a loop that connected again after the wait would fail the
  // test as well.
  auto run = run_provider({fail(CoreError::network("down"))}, std::nullopt, stop, [&](Record&) { stop->store(true); });
  ASSERT_FALSE(run.result.ok());
  EXPECT_EQ(run.result.error(), CoreError::network("down"));
  EXPECT_EQ(run.sleeps.size(), 1u);
}

// The handle just received wins over the one from the configuration, even though no connection has
// used it yet.
TEST(ProviderRun, StopFlagDuringThePauseReturnsTheNewHandle) {
  auto stop = make_stop_flag();
  auto run = run_provider({ok(Handle("h"))}, Handle("cfg"), stop, [&](Record&) { stop->store(true); });
  EXPECT_EQ(run.result.value(), Handle("h"));
}

TEST(ProviderRun, BadEndpointEndsBeforeAnyAttempt) {
  boost::asio::io_context io;
  LiveProvider provider("KEY");
  testing::SilentAudioSource source;
  ProviderOptions options;
  // 70000 is above the highest port, 65535, so building the client fails and the connector is not
  // called.
  options.endpoint.host = "127.0.0.1:70000";
  bool attempted = false;
  options.connect = [&](const LiveClient&, LiveSessionInputs&) -> boost::asio::awaitable<SessionResult> {
    attempted = true;
    co_return SessionResult(std::nullopt);
  };
  auto result = testing::run_coroutine(
      io, start_provider_with(
              provider, source, {}, [](const EngineEvent&) {}, nullptr, LiveSessionRunner{}, options));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), CoreError::network("invalid port number"));
  EXPECT_FALSE(attempted);
}

TEST(ProviderRun, ReceiversAreTakenAtStartAndLentToEveryConnection) {
  boost::asio::io_context io;
  LiveProvider provider("KEY");
  testing::SilentAudioSource source;
  // The senders stay with the test while the receivers go to the provider, so the test can tell
  // from a sender whether its receiver is still alive.
  auto images = make_session_channel<SharedImage>(io.get_executor());
  auto texts = make_session_channel<std::string>(io.get_executor());
  provider.set_image_receiver(std::move(images.receiver));
  provider.set_text_receiver(std::move(texts.receiver));
  ProviderOptions options;
  options.endpoint.host = "127.0.0.1:1";
  std::vector<bool> saw;
  options.connect = [&](const LiveClient&, LiveSessionInputs& in) -> boost::asio::awaitable<SessionResult> {
    // True only if both pointers are set and both receivers behind them are present.
    saw.push_back(in.images && *in.images && in.texts && *in.texts);
    co_return SessionResult(std::nullopt);
  };
  auto task = start_provider_with(
      provider, source, {}, [](const EngineEvent&) {}, nullptr, LiveSessionRunner{}, options);
  // Nothing is taken before the run is awaited.
  EXPECT_TRUE(provider.take_text_receiver() != nullptr);
  EXPECT_TRUE(testing::run_coroutine(io, std::move(task)).ok());
  EXPECT_EQ(saw, std::vector<bool>{false});  // the text receiver was taken above, so the run got none
  // The run took the image receiver out of the slot and did not put it back.
  EXPECT_TRUE(provider.take_image_receiver() == nullptr);
  EXPECT_FALSE(images.sender->try_send(SharedImage{}));  // released with the run
}

}  // namespace
}  // namespace voxantra
