// Faults a tutor session meets, run through the shipped application: the page bridge drives the real commands,
// the fake relay and the fake live model play the outside world. Every run's log (at trace level) is scanned for
// the run's secrets when the test ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "testing/app_under_test.h"

namespace voxantra::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::size_t audio_bytes(const std::vector<RecordedConnection>& connections) {
  std::size_t n = 0;
  for (const auto& c : connections) n += c.audio.size();
  return n;
}

// A model that says a few words every 10 s for `total` (so its silence rule never ends the session).
ConnectionScript talking_for(std::chrono::seconds total) {
  ConnectionScript script;
  for (auto t = 0s; t < total; t += 10s) {
    script.steps.push_back(ServerStep::output_transcription("Still here."));
    script.steps.push_back(ServerStep::turn_complete());
    script.steps.push_back(ServerStep::pause(10s));
  }
  return script;
}

class FaultTable : public AppUnderTest {
 protected:
  // Launches with a stored key and waits until the page can start.
  void open() {
    ASSERT_TRUE(launch());
    ASSERT_TRUE(wait_for_start_ready()) << log_text();
    record_events("engine-error");
    record_events("ui-desync");
  }

  // Starts a session through the bridge and waits until it streams with the microphone reaching the live model.
  void start_streaming() {
    const std::size_t before = live().connections().size();
    Invoked started = invoke("start_translation", start_arguments());
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_TRUE(started.value.is_null()) << json::write_compact(started.value);
    ASSERT_TRUE(wait_for_engine_state("Streaming", 60)) << states() << log_text();
    ASSERT_TRUE(live().wait_for([before](const auto& c) { return c.size() > before && !c.back().audio.empty(); }, 60s))
        << log_text();
  }

  std::string states() { return json::write_compact(json::Value(events_seen("engine-state"))); }

  std::vector<std::string> state_list() {
    std::vector<std::string> out;
    for (const auto& v : events_seen("engine-state")) out.push_back(v.is_string() ? v.as_string() : "?");
    return out;
  }

  // The page saw the error (it shows "Error"), then "Idle" as the last word of the session.
  void expect_error_then_idle(const std::string& error) {
    const auto log = event_log();
    std::string all;
    for (const auto& l : log) all += l + "\n";
    ASSERT_GE(log.size(), 2u) << all;
    EXPECT_EQ(log[log.size() - 2], "engine-error " + json::quote(error)) << all;
    EXPECT_EQ(log.back(), "engine-state \"Idle\"") << all;
  }

  std::vector<RecordedRequest> relay_requests(const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : relay().server().requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  bool wait_for_relay(const std::string& path, std::size_t n, std::chrono::milliseconds limit) {
    return relay().server().wait_for(
        [&](const std::vector<RecordedRequest>& all) {
          std::size_t seen = 0;
          for (const auto& r : all) seen += r.path == path;
          return seen >= n;
        },
        limit);
  }

  // Makes the page's own heartbeats (every 2 s, from its timers) report what `js_state_of` answers for the state
  // it would have sent; the rest of each heartbeat is left as the page made it.
  void rewrite_heartbeats(const std::string& js_state_of) {
    execute(
        "const ch = window.webkit.messageHandlers.voxantraPull;"
        "if (!ch.__voxOriginal) {"
        "  const original = ch.postMessage.bind(ch); ch.__voxOriginal = original;"
        "  ch.postMessage = (text) => { try { const m = JSON.parse(text);"
        "    if (m.cmd === 'ui_heartbeat' && window.__voxHeartbeat) { const a = JSON.parse(m.args);"
        "      a.uiState = window.__voxHeartbeat(a.uiState); m.args = JSON.stringify(a);"
        "      (window.__voxHeartbeats = window.__voxHeartbeats || []).push(a.uiState); text = JSON.stringify(m); }"
        "  } catch (e) {} return original(text); };"
        "}"
        "window.__voxHeartbeat = " +
        js_state_of + ";");
  }
};

// 1. A normal session: greeting, the model's speech on the speaker, stop.
TEST_F(FaultTable, NormalSessionEndsIdleWithOneDisconnect) {
  live().add_connection(greeting_script(3000));
  open();
  start_streaming();

  // The greeting went to the model (a picture or a text with the session's first words).
  ASSERT_TRUE(live().wait_for([](const auto& c) { return !c[0].images.empty() || !c[0].texts.empty(); }, 30s));
  // The model's speech is heard on this test's speaker.
  double loudest = 0;
  for (int i = 0; i < 10 && loudest < 0.002; ++i) loudest = std::max(loudest, rms(record_speaker(1000ms)));
  EXPECT_GT(loudest, 0.002) << "nothing played on the speaker";  // a null sink is exactly silent otherwise

  const std::size_t at_stop = audio_bytes(live().connections());
  Invoked stopped = invoke("stop_translation");
  EXPECT_TRUE(stopped.ok) << stopped.error;
  ASSERT_TRUE(wait_for_engine_state("Idle", 30)) << states();
  const std::size_t at_idle = audio_bytes(live().connections());
  // Whatever was already on its way when the stop began (bounded loosely: the test reads the count before the
  // page sends the stop), then nothing at all.
  EXPECT_LT(at_idle - at_stop, 96000u);  // 3 s of 16 kHz speech
  ASSERT_TRUE(wait_for_relay("/v1/disconnect", 1, 10s));
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(audio_bytes(live().connections()), at_idle);
  EXPECT_EQ(relay().disconnects().size(), 1u);
  EXPECT_EQ(state_list().back(), "Idle") << states();
  EXPECT_TRUE(live().connections()[0].ended);
  auto body = json::parse(relay().disconnects()[0].body);
  ASSERT_TRUE(body) << relay().disconnects()[0].body;
  EXPECT_EQ(json::write_compact(*body->find("session_id")), json::quote(sentinels().relay_session_id));
}

// 2. The relay refuses the session: the exact error, Error then Idle, nothing to disconnect.
TEST_F(FaultTable, RelayRefusalsEndInErrorThenIdle) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::string error;
  };
  HttpReply hang;
  hang.hang = true;
  const std::vector<Case> cases = {
      {"401", HttpReply::json(401, R"({"error":"invalid api key"})"),
       R"(Connect failed (401 Unauthorized): {"error":"invalid api key"})"},
      {"403", HttpReply::json(403, R"({"error":"subscription expired"})"),
       R"(Connect failed (403 Forbidden): {"error":"subscription expired"})"},
      {"500", HttpReply::text(500, "upstream down"), "Connect failed (500 Internal Server Error): upstream down"},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relay().queue_connect(c.reply);
    execute(
        "window.__voxTestEvents['engine-state'] = []; window.__voxTestEvents['engine-error'] = [];"
        "window.__voxTestLog = [];");
    Invoked started = invoke("start_translation", start_arguments());
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(wait_for_engine_state("Idle", 60)) << states();
    const auto errors = events_seen("engine-error");
    ASSERT_EQ(errors.size(), 1u) << json::write_compact(json::Value(errors));
    EXPECT_EQ(errors[0].as_string(), c.error);
    expect_error_then_idle(c.error);
  }
  EXPECT_TRUE(relay().disconnects().empty());
  EXPECT_TRUE(live().connections().empty());
}

TEST_F(FaultTable, RelayThatNeverAnswersEndsInErrorThenIdle) {
  HttpReply hang;
  hang.hang = true;
  relay().queue_connect(hang);
  open();
  Invoked started = invoke("start_translation", start_arguments());
  ASSERT_TRUE(started.ok) << started.error;
  // The connect request's own limit (30 s) ends it, or the watchdog's limit for Connecting does first.
  ASSERT_TRUE(wait_for_engine_state("Idle", 90)) << states();
  const auto errors = events_seen("engine-error");
  ASSERT_EQ(errors.size(), 1u) << states();
  EXPECT_TRUE(errors[0].as_string().starts_with("Connect request failed: ")) << errors[0].as_string();
  expect_error_then_idle(errors[0].as_string());
  EXPECT_TRUE(relay().disconnects().empty());
  EXPECT_TRUE(live().connections().empty());
}

TEST_F(FaultTable, RelayWithAnUntrustedCertificateIsRefused) {
  FakeHttpsOptions foreign;
  foreign.foreign_certificate = true;
  FakeRelay untrusted(foreign);
  LaunchOptions options;
  options.env.emplace_back("VOXANTRA_RELAY_URL", untrusted.server_url());
  ASSERT_TRUE(launch(options));
  ASSERT_TRUE(wait_for_start_ready());
  record_events("engine-error");
  Invoked started = invoke("start_translation", start_arguments());
  ASSERT_TRUE(started.ok) << started.error;
  ASSERT_TRUE(wait_for_engine_state("Idle", 60)) << states();
  const auto errors = events_seen("engine-error");
  ASSERT_EQ(errors.size(), 1u) << json::write_compact(json::Value(errors));
  EXPECT_TRUE(errors[0].as_string().starts_with("Connect request failed: ")) << errors[0].as_string();
  expect_error_then_idle(errors[0].as_string());
  // The handshake failed: no request was ever read.
  EXPECT_TRUE(untrusted.connects().empty());
  EXPECT_TRUE(live().connections().empty());
}

// 3. The live model drops the connection after a resumption update: the next connection resumes with that handle.
TEST_F(FaultTable, DroppedConnectionResumesWithTheNewestHandle) {
  ConnectionScript first = greeting_script(400);
  first.steps.push_back(ServerStep::pause(500ms));
  first.steps.push_back(ServerStep::drop());
  live().add_connection(std::move(first));
  open();
  start_streaming();

  ASSERT_TRUE(live().wait_for([](const auto& c) { return c[0].ended; }, 30s));
  const auto dropped_at = Clock::now();
  ASSERT_TRUE(live().wait_for([](const auto& c) { return c.size() >= 2 && !c[1].setup.empty(); }, 30s)) << log_text();
  const double took = seconds_since(dropped_at);
  std::printf("resumed %.2f s after the drop\n", took);
  EXPECT_LT(took, 10.0);
  EXPECT_NE(live().connections()[1].setup.find(sentinels().resumption_handle), std::string::npos)
      << live().connections()[1].setup;
  // The session goes on: the microphone reaches the new connection and the page never left Streaming.
  EXPECT_TRUE(live().wait_for([](const auto& c) { return c[1].audio.size() >= 16000; }, 30s));
  EXPECT_EQ(state_list().back(), "Streaming") << states();
  EXPECT_TRUE(relay().disconnects().empty());
  EXPECT_EQ(relay().connects().size(), 1u);

  EXPECT_TRUE(invoke("stop_translation").ok);
  EXPECT_TRUE(wait_for_engine_state("Idle", 30));
  EXPECT_TRUE(wait_for_relay("/v1/disconnect", 1, 10s));
}

// 4. The live model says nothing for a minute: the client's own silence rule ends the session cleanly.
TEST_F(FaultTable, SilentModelEndsTheSessionAfterAMinute) {
  open();
  const auto began = Clock::now();
  start_streaming();  // the default script: setup answered, then not a word
  ASSERT_TRUE(wait_for_engine_state("Idle", 120)) << states();
  const double took = seconds_since(began);
  std::printf("the silent session ended after %.1f s\n", took);
  EXPECT_GE(took, 55.0);
  EXPECT_TRUE(events_seen("engine-error").empty()) << json::write_compact(json::Value(events_seen("engine-error")));
  EXPECT_TRUE(wait_for_relay("/v1/disconnect", 1, 10s));
  EXPECT_EQ(relay().disconnects().size(), 1u);
  EXPECT_NE(log_text().find("No server message for 60s"), std::string::npos);
}

// 5. The relay hangs the disconnect and the user stops: the watchdog forces Idle, the microphone stays off, the
// app keeps answering and a new session starts.
TEST_F(FaultTable, HangingDisconnectIsForcedIdleByTheWatchdog) {
  HttpReply hang;
  hang.hang = true;
  relay().queue_disconnect(hang);
  open();
  start_streaming();

  execute(
      "window.__voxStop = {}; window.__voxantra.invoke('stop_translation').then("
      "  () => { window.__voxStop.answered = true; }, (e) => { window.__voxStop.error = String(e); });");
  const auto stop_began = Clock::now();
  const std::size_t at_stop = audio_bytes(live().connections());
  // Another command answers while the stop waits for the engine.
  const auto asked = Clock::now();
  Invoked state = invoke("get_engine_state", json::object(), 20);
  EXPECT_TRUE(state.ok) << state.error;
  EXPECT_LT(seconds_since(asked), 5.0);
  ASSERT_TRUE(wait_for_relay("/v1/disconnect", 1, 30s));

  ASSERT_TRUE(wait_for_engine_state("Idle", 60)) << states();
  const double took = seconds_since(stop_began);
  std::printf("forced Idle %.1f s after the stop\n", took);
  EXPECT_GE(took, 8.0);
  const std::size_t at_idle = audio_bytes(live().connections());
  EXPECT_LT(at_idle - at_stop, 96000u);  // 3 s of 16 kHz speech
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(audio_bytes(live().connections()), at_idle);
  EXPECT_NE(log_text().find("stuck in Stopping"), std::string::npos);

  // A new session starts (its own relay session and live connection).
  start_streaming();
  EXPECT_EQ(relay().connects().size(), 2u);
  EXPECT_TRUE(invoke("stop_translation").ok);
  EXPECT_TRUE(wait_for_engine_state("Idle", 60));
}

// 6. The page stops sending heartbeats (its thread is blocked): an emergency stop, one report, "ui-desync".
TEST_F(FaultTable, FrozenPageGetsAnEmergencyStop) {
  open();
  start_streaming();
  const auto session_began = Clock::now();
  std::this_thread::sleep_for(3s);

  const auto frozen_at = Clock::now();
  execute("const until = Date.now() + 25000; while (Date.now() < until) {}", 60);
  ASSERT_TRUE(wait_for_relay("/v1/disconnect", 1, 30s));
  const auto reports = relay_requests("/v1/disconnect");
  ASSERT_EQ(reports.size(), 1u);
  auto body = json::parse(reports[0].body);
  ASSERT_TRUE(body) << reports[0].body;
  EXPECT_EQ(json::write_compact(*body->find("reason")), "\"ui_stuck\"") << reports[0].body;
  const double reported = body->find("seconds")->as_double();
  const double stuck_after = std::chrono::duration<double>(reports[0].arrived_at - frozen_at).count();
  std::printf("report %.1f s after the page froze, session seconds %.0f\n", stuck_after, reported);
  EXPECT_GE(stuck_after, 5.0);  // the last heartbeat came at most 2 s before the freeze, stale after 8 s
  EXPECT_LE(stuck_after, 30.0);
  // The seconds are the session's age when it was stopped.
  const double age = std::chrono::duration<double>(reports[0].arrived_at - session_began).count();
  EXPECT_LE(reported, age + 2);
  EXPECT_GE(reported, age - 15);

  ASSERT_TRUE(wait_for("((window.__voxTestEvents || {})['ui-desync'] || []).length > 0", 30));
  const auto desync = events_seen("ui-desync");
  ASSERT_EQ(desync.size(), 1u);
  EXPECT_EQ(json::write_compact(*desync[0].find("reported")), "true") << json::write_compact(desync[0]);
  EXPECT_TRUE(wait_for_engine_state("Idle", 30)) << states();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(relay_requests("/v1/disconnect").size(), 1u);  // the engine's own end does not tell the relay again
  EXPECT_TRUE(app_running());
}

// 7. Heartbeats that report "Idle" while the session streams: stopped at the second check that sees it.
TEST_F(FaultTable, HeartbeatsReportingIdleStopTheSession) {
  open();
  start_streaming();
  rewrite_heartbeats("() => 'Idle'");
  const auto lying_since = Clock::now();
  ASSERT_TRUE(wait_for("((window.__voxTestEvents || {})['ui-desync'] || []).length > 0", 60)) << log_text();
  const double took = seconds_since(lying_since);
  std::printf("stopped %.1f s after the heartbeats began to say Idle\n", took);
  EXPECT_GE(took, 4.0);
  EXPECT_NE(log_text().find("UI reports state 'Idle'"), std::string::npos);
  EXPECT_TRUE(wait_for_engine_state("Idle", 30));
  EXPECT_TRUE(wait_for_relay("/v1/disconnect", 1, 10s));
  EXPECT_EQ(relay().disconnects().size(), 1u);
}

// Idle now and then (never at two checks in a row: at most 6 s of each 20 s, checks come about 10 s apart) is no
// reason to stop.
TEST_F(FaultTable, HeartbeatsThatAlternateDoNotStopTheSession) {
  live().add_connection(talking_for(120s));
  open();
  start_streaming();
  rewrite_heartbeats("(s) => (Date.now() % 20000 < 6000 ? 'Idle' : s)");
  std::this_thread::sleep_for(45s);
  const json::Value sent = execute("return window.__voxHeartbeats || [];");
  EXPECT_NE(json::write_compact(sent).find("Idle"), std::string::npos) << json::write_compact(sent);
  EXPECT_TRUE(events_seen("ui-desync").empty());
  EXPECT_EQ(state_list().back(), "Streaming") << states();
  EXPECT_TRUE(relay().disconnects().empty());
}

// 8. Closing the window, or a restart, during a session: the relay is told once, and the process ends with 0.
TEST_F(FaultTable, WindowCloseDuringASessionTellsTheRelayAndExitsCleanly) {
  open();
  start_streaming();
  const auto closed_at = Clock::now();
  webdriver::request("DELETE", session_ + "/window", {}, 15);
  ASSERT_TRUE(wait_for_relay("/v1/disconnect", 1, 10s)) << log_text();
  std::printf("relay told %.2f s after the close\n", seconds_since(closed_at));
  const auto code = exit_code(30s);
  ASSERT_TRUE(code.has_value()) << log_text();
  EXPECT_EQ(*code, 0);
  EXPECT_LT(seconds_since(closed_at), 20.0);
  session_.clear();
  EXPECT_EQ(relay().disconnects().size(), 1u);
}

TEST_F(FaultTable, RestartDuringASessionTellsTheRelayAndExitsCleanly) {
  open();
  start_streaming();
  const auto asked_at = Clock::now();
  execute("window.__voxantra.invoke('restart_app');");
  const auto code = exit_code(30s);
  ASSERT_TRUE(code.has_value()) << log_text();
  EXPECT_EQ(*code, 0);
  std::printf("exited %.2f s after restart_app\n", seconds_since(asked_at));
  EXPECT_EQ(relay().disconnects().size(), 1u);  // told before the process ended
  session_.clear();
}

// 9. A minimised window for a minute: the page's timers keep the heartbeat going, nothing stops the session.
TEST_F(FaultTable, MinimisedWindowKeepsItsSession) {
  live().add_connection(talking_for(120s));
  open();
  start_streaming();
  webdriver::request("POST", session_ + "/window/minimize", "{}", 15);
  const auto hidden_at = Clock::now();
  EXPECT_EQ(json::write_compact(execute("return document.visibilityState;")), "\"hidden\"");
  while (seconds_since(hidden_at) < 60) std::this_thread::sleep_for(1s);
  EXPECT_TRUE(events_seen("ui-desync").empty());
  EXPECT_EQ(state_list().back(), "Streaming") << states();
  EXPECT_TRUE(relay().disconnects().empty());
  EXPECT_EQ(log_text().find("emergency stop"), std::string::npos);
  EXPECT_TRUE(invoke("stop_translation").ok);
  EXPECT_TRUE(wait_for_engine_state("Idle", 30));
}

// 10. A minute of starts and stops from the page: no deadlock, Idle at the end, the threads back where they were.
TEST_F(FaultTable, StartStopStormEndsIdle) {
  open();
  // One session first, so the pools a session creates once are part of the baseline.
  start_streaming();
  ASSERT_TRUE(invoke("stop_translation").ok);
  ASSERT_TRUE(wait_for_engine_state("Idle", 30));
  std::this_thread::sleep_for(2s);
  const int baseline = app_thread_count();

  json::Value r = execute_async(
      "const done = arguments[arguments.length - 1];"
      "const args = " +
          json::write_compact(start_arguments()) +
          ";"
          "const until = Date.now() + 60000; let calls = 0, answers = 0, failures = [];"
          "const one = async () => { while (Date.now() < until) {"
          "  const start = Math.random() < 0.5; calls++;"
          "  try { await window.__voxantra.invoke(start ? 'start_translation' : 'stop_translation', start ? args : "
          "{}); }"
          "  catch (e) { if (!/Already running|Not running|not running/.test(String(e)) && failures.length < 5)"
          "    failures.push(String(e)); }"
          "  answers++; await new Promise((r) => setTimeout(r, Math.random() * 300)); } };"
          "Promise.all([one(), one(), one(), one()]).then(() => done({calls, answers, failures}));",
      150);
  // A page that went away mid-storm answers the driver's error object instead of the counts.
  ASSERT_TRUE(r.is_object() && r.find("calls") && r.find("answers")) << json::write_compact(r) << log_text();
  std::printf("storm: %s\n", json::write_compact(r).c_str());
  EXPECT_EQ(webdriver::member_text(r, "calls"), webdriver::member_text(r, "answers"));

  Invoked stopped = invoke("stop_translation", json::object(), 60);
  EXPECT_TRUE(stopped.ok || stopped.error.find("unning") != std::string::npos) << stopped.error;
  ASSERT_TRUE(wait_for_engine_state("Idle", 60)) << states();
  Invoked state = invoke("get_engine_state");
  EXPECT_EQ(json::write_compact(state.value), "\"Idle\"");
  int threads = 0;
  for (int i = 0; i < 60; ++i) {
    threads = app_thread_count();
    if (threads <= baseline + 1) break;
    std::this_thread::sleep_for(500ms);
  }
  std::printf("threads: %d before, %d after\n", baseline, threads);
  EXPECT_LE(threads, baseline + 1);
  // Every session the storm opened at the relay was closed there.
  EXPECT_TRUE(wait_for_relay("/v1/disconnect", relay().connects().size(), 30s));
}

}  // namespace
}  // namespace voxantra::testing
