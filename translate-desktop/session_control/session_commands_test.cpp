/*
 * Starts and stops sessions through the router and checks the answers, the events sent to the page
 * and the shared session state. The fixture joins the application to an engine harness, so an
 * admitted start runs a real engine thread; a gate in the microphone opener can hold that thread
 * in Connecting while a test acts. Tests that need another launcher or other limits replace the
 * session service before their first start. The tests after the fixture's own call the command
 * bodies directly, with a hand-made engine thread, a recording text sender or a manual clock.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <barrier>
#include <future>
#include <thread>

#include "app/startup.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/thread.h"
#include "commands/router.h"
#include "commands/router_test_support.h"
#include "engine/testing/engine_harness.h"
#include "provider/google/testing/fake_live_server.h"
#include "session_control/session_commands.h"
#include "session_control/session_service.h"

namespace voxantra {
namespace {

using namespace std::chrono_literals;
using testing::Answers;
using testing::EngineHarness;
using testing::PageEvent;

// An event is its name and its payload as JSON text, so the quotes belong to the expected value.
const PageEvent kConnecting{"engine-state", "\"Connecting\""};
const PageEvent kStopping{"engine-state", "\"Stopping\""};
const PageEvent kIdle{"engine-state", "\"Idle\""};
const PageEvent kStreaming{"engine-state", "\"Streaming\""};

using testing::LogCapture;

// A gate an opener waits at until the test opens it.
struct Gate {
  // May be called repeatedly: a test opens the gate and the fixture's destructor opens it again,
  // and setting a promise twice would throw.
  void open() {
    std::call_once(once, [this] { opened.set_value(); });
  }
  void wait() { released.wait(); }
  std::once_flag once;
  std::promise<void> opened;
  // Initialized from the promise, so it must be declared after it. A shared future can be copied
  // and waited on by several openers.
  std::shared_future<void> released = opened.get_future().share();
};

// The application with the real session commands over the engine harness: the real engine thread, the fake relay
// and scripted inputs.
class SessionCommands : public ::testing::Test {
 protected:
  SessionCommands() {
    app.events = h.page;
    // Installs the full set of services, so the session service built on the harness has to be set
    // afterwards or it would be overwritten.
    install_services(app);
    app.services->set_service(Service::Session,
                              std::make_shared<SessionService>(default_engine_launcher(), h.services, limits));
  }
  ~SessionCommands() override {
    // The gate goes first: a stop waits for the engine thread, and that thread may still be held
    // in the microphone opener. Without this, a test that never opened its gate would hang here.
    if (mic_gate) mic_gate->open();
    (void)invoke("stop_translation");
    app.services.reset();  // the run time stops before the state goes
  }

  // The microphone opener waits at the returned gate.
  Gate& hold_microphone() {
    mic_gate = std::make_unique<Gate>();
    // The opener captures a copy of the future, not the gate, so it does not depend on the gate
    // object's lifetime.
    auto released = mic_gate->released;
    h.make_microphone = [released] {
      released.wait();
      // A source with no chunks: the session gets a microphone that opens but delivers no speech.
      return AudioSourcePtr(std::make_unique<testing::PacedSource>(std::vector<PcmChunk>{}, 20ms));
    };
    return *mic_gate;
  }

  // Sends one command and blocks until it is answered, so a test that wants to act during a stop
  // has to call this from another thread. It also checks on each call that the command was
  // answered exactly once.
  Reply invoke(std::string_view command, json::Value arguments = json::object()) {
    Answers answers;
    EXPECT_TRUE(
        invoke_handler(app, Invocation{std::string(command), std::move(arguments), false}, answers.responder()));
    EXPECT_TRUE(answers.wait()) << command;
    EXPECT_EQ(answers.count(), 1u) << command;
    return answers.first();
  }

  // The extra text is placed inside the object just before its closing brace, so it must begin
  // with a comma, as in ,"appPid":12.
  json::Value start_args(const std::string& extra = "") const {
    return testing::args(R"({"targetLang":"en","serverUrl":")" + h.relay.server_url() +
                         R"(/","apiKey":"user-key","platform":"desktop")" + extra + "}");
  }

  SessionCommandLimits limits;
  EngineHarness h;
  std::unique_ptr<Gate> mic_gate;
  // Built from h.state, so it is declared after the harness and destroyed before it.
  App app{h.state, nullptr, nullptr, nullptr};
};

TEST_F(SessionCommands, RefusedArgumentsChangeNothing) {
  LogCapture log;
  const std::string prefix = "invalid args `appPid` for command `start_translation`: ";
  // A negative number, a fraction, 2^32 (one more than 32 bits hold), a number in quotes and a
  // boolean: none of them is converted to a process id.
  for (std::string pid : {"-1", "3.5", "4294967296", "\"12\"", "true"}) {
    Reply r = invoke("start_translation", start_args(R"(,"appPid":)" + pid));
    ASSERT_FALSE(r.ok()) << pid;
    EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
  }
  Reply missing = invoke("start_translation", testing::args(R"({"targetLang":"en","serverUrl":"u","platform":"p"})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `apiKey` for command `start_translation`: command start_translation missing required key "
            "apiKey");
  Reply no_platform = invoke("start_translation", testing::args(R"({"targetLang":"en","serverUrl":"u","apiKey":"k"})"));
  ASSERT_FALSE(no_platform.ok());
  EXPECT_NE(no_platform.error().find("missing required key platform"), std::string::npos);

  // Arguments are checked before a session is admitted: no start is logged, no event goes out, and
  // the session number stays at 0.
  EXPECT_EQ(log.text().find("[START]"), std::string::npos) << log.text();
  EXPECT_TRUE(h.page->events().empty());
  EXPECT_EQ(h.state.session->current_id(), 0u);
  EXPECT_EQ(h.state.engine_state.get(), EngineState::idle());
}

TEST_F(SessionCommands, StartAnswersBeforeTheRelayIsAskedAndSetsTheBaseline) {
  Gate& mic = hold_microphone();
  // Leftovers of an earlier session, each different from what a fresh start sets, so the checks
  // below show that the start reset them.
  h.state.input_level->store(0.7f);
  h.state.disconnect_reported->store(true);
  h.state.engine_state.set(EngineState::failed("old"));
  h.state.ui_state.set("Streaming");
  h.state.ui_session_time.set("12:00");

  // An explicit null for these optional arguments is accepted and does not refuse the start.
  Reply r = invoke("start_translation", start_args(R"(,"sourceLang":null,"mode":null)"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), json::Value(nullptr));
  // The engine thread is still held at the microphone, so the start was answered without waiting
  // for the relay.
  EXPECT_TRUE(h.relay.connects().empty());
  EXPECT_EQ(h.page->events(), (std::vector<PageEvent>{kConnecting}));
  EXPECT_EQ(h.state.engine_state.get(), EngineState::connecting());
  EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::running(RunningPhase::Connecting));
  EXPECT_EQ(h.state.session->current_id(), 1u);
  EXPECT_EQ(h.state.input_level->load(), 0.0f);
  EXPECT_FALSE(h.state.disconnect_reported->load());
  EXPECT_EQ(h.state.ui_state.get(), "Connecting");
  EXPECT_EQ(h.state.ui_session_time.get(), "");
  // Both times are set before the session has produced anything, so a check of their age has a
  // starting point that belongs to this session.
  EXPECT_TRUE(h.state.last_heartbeat_at.get().has_value());
  EXPECT_TRUE(h.state.session_time_changed_at.get().has_value());

  // Refused while running: no event, nothing changes.
  Reply again = invoke("start_translation", start_args());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Already running");
  EXPECT_EQ(h.page->events(), (std::vector<PageEvent>{kConnecting}));
  EXPECT_EQ(h.state.session->current_id(), 1u);

  mic.open();
  // Opening the gate lets the engine thread go on, and its first request then reaches the relay.
  // The wait is needed because this happens on another thread.
  ASSERT_TRUE(h.relay.server().wait_for([](const auto& all) { return !all.empty(); }));
  EXPECT_EQ(h.relay.connects().at(0).body, R"({"platform":"desktop"})");
}

TEST_F(SessionCommands, AStopDuringConnectingEndsTheSessionWithoutTheRelay) {
  Gate& mic = hold_microphone();
  ASSERT_TRUE(invoke("start_translation", start_args()).ok());

  // Runs on its own thread because this stop cannot return until the gate opens. The loop below
  // waits until the lifecycle is Stopping, so the commands that follow surely arrive during the
  // stop.
  auto stopping = std::async(std::launch::async, [&] { return invoke("stop_translation"); });
  while (h.state.session->lifecycle() != SessionLifecycle::stopping()) std::this_thread::yield();
  // While the stop waits: a second stop answers at once, a start is refused.
  EXPECT_EQ(invoke("stop_translation").value(), json::Value(nullptr));
  EXPECT_EQ(invoke("start_translation", start_args()).error(), "Already running");
  // Still waiting after 50 ms: the second stop's quick answer did not release the first one.
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  mic.open();
  EXPECT_EQ(stopping.get().value(), json::Value(nullptr));

  EXPECT_TRUE(h.relay.connects().empty());
  const auto events = h.page->without_levels();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), kConnecting);
  EXPECT_EQ(events.back(), kIdle);
  // From Stopping onwards no Streaming may appear, although the engine thread only went on after
  // the gate was opened.
  const auto stop_at = std::find(events.begin(), events.end(), kStopping);
  ASSERT_NE(stop_at, events.end());
  EXPECT_EQ(std::find(stop_at, events.end(), kStreaming), events.end());
  EXPECT_EQ(h.state.engine_state.get(), EngineState::idle());
  EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::idle());
  EXPECT_EQ(invoke("was_user_stopped").value(), json::Value(true));
  // The start took number 1 and the count stands at 2 after the stop, so the next start gets 3.
  // Code that compares numbers can thus tell a stopped session from a running one.
  EXPECT_EQ(h.state.session->current_id(), 2u);

  // The next start is admitted and numbered on.
  ASSERT_TRUE(invoke("start_translation", start_args()).ok());
  EXPECT_EQ(h.state.session->current_id(), 3u);
  // The new start has cleared the mark the stop left.
  EXPECT_EQ(invoke("was_user_stopped").value(), json::Value(false));
}

TEST_F(SessionCommands, StopWithNothingRunningAnswersNullAndChangesNothing) {
  LogCapture log;
  EXPECT_EQ(invoke("stop_translation").value(), json::Value(nullptr));
  EXPECT_TRUE(h.page->events().empty());
  // A stop that ends nothing does not count as the user having stopped a session.
  EXPECT_EQ(invoke("was_user_stopped").value(), json::Value(false));
  EXPECT_NE(log.text().find("[STOP] No session running, ignoring"), std::string::npos);
}

TEST_F(SessionCommands, ConcurrentStartsAdmitOneSession) {
  // Keeps the admitted session in Connecting for the whole test; if it could end early, a later
  // caller might be admitted as well.
  hold_microphone();
  constexpr int kStarts = 8;
  // Sized before the threads start and not resized after, because each thread uses its own element
  // by reference.
  std::vector<Answers> answers(kStarts);
  // Releases the callers together once the last has arrived, which makes the starts overlap as
  // closely as possible.
  std::barrier go(kStarts);
  std::vector<std::thread> callers;
  callers.reserve(kStarts);
  for (int i = 0; i < kStarts; ++i) {
    callers.emplace_back([&, i] {
      go.arrive_and_wait();
      invoke_handler(app, Invocation{"start_translation", start_args(), false}, answers[i].responder());
    });
  }
  for (auto& t : callers) t.join();
  int admitted = 0;
  for (auto& a : answers) {
    ASSERT_TRUE(a.wait());
    ASSERT_EQ(a.count(), 1u);
    if (a.first().ok()) {
      ++admitted;
    } else {
      EXPECT_EQ(a.first().error(), "Already running");
    }
  }
  EXPECT_EQ(admitted, 1);
  // Refused starts use up no session number and send no Connecting event.
  EXPECT_EQ(h.state.session->current_id(), 1u);
  EXPECT_EQ(h.page->count("engine-state"), 1u);
}

TEST_F(SessionCommands, AThreadThatCannotStartGivesTheSessionBack) {
  // This launcher always fails, as if the system had refused a thread.
  app.services->set_service(Service::Session, std::make_shared<SessionService>(
                                                  [](const EngineInputs&) -> Result<std::thread, std::string> {
                                                    return make_err(std::string("Resource temporarily unavailable"));
                                                  },
                                                  h.services, limits));
  Reply r = invoke("start_translation", start_args());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to start engine thread: Resource temporarily unavailable");
  // Connecting was announced before the launch was tried, so the failure has to be followed by
  // Idle or the page would go on showing a session that does not exist.
  EXPECT_EQ(h.page->events(), (std::vector<PageEvent>{kConnecting, kIdle}));
  EXPECT_EQ(h.state.engine_state.get(), EngineState::idle());
  EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::idle());
}

TEST_F(SessionCommands, AStartWaitsForAWindingDownEngineThreadOnlyUpToItsLimit) {
  // Set before the service is built again below, since the service made in the constructor
  // received the default limits.
  limits.previous_engine_wait = 200ms;
  app.services->set_service(Service::Session,
                            std::make_shared<SessionService>(default_engine_launcher(), h.services, limits));
  Gate& mic = hold_microphone();
  ASSERT_TRUE(invoke("start_translation", start_args()).ok());
  h.state.session->force_stop();  // e.g. the window closed: the engine thread still winds down
  // The session is over but its engine thread is still held at the gate, so this call waits the
  // 200 ms and is then refused.
  EXPECT_EQ(invoke("start_translation", start_args()).error(), "Already running");
  mic.open();
  // Once the old thread has ended, a start is admitted.
  Reply r = invoke("start_translation", start_args());
  // The old thread may need a moment to end after the gate opens. Each refused try can itself wait
  // up to 200 ms, so the hundred tries leave ample time.
  for (int i = 0; i < 100 && !r.ok(); ++i) r = invoke("start_translation", start_args());
  EXPECT_TRUE(r.ok());
}

// A stop that waited past the watchdog's forced Idle must not reach into the session the learner started since:
// its input, its state and its lifecycle stay as they are.
TEST_F(SessionCommands, ALateStopLeavesTheNewerSessionAlone) {
  LogCapture log;
  Gate& mic = hold_microphone();
  ASSERT_TRUE(invoke("start_translation", start_args()).ok());
  auto stopping = std::async(std::launch::async, [&] { return invoke("stop_translation"); });
  while (h.state.session->lifecycle() != SessionLifecycle::stopping()) std::this_thread::yield();
  h.state.session->force_stop();  // the watchdog gave up waiting
  h.state.engine_state.set(EngineState::idle());

  {
    // The stop's wait ends; it is kept at the player (held here) while the newer session is admitted.
    auto player = h.state.audio_player.lock();
    // Opened while the player is locked: the stop gets past its wait for the thread and then
    // blocks at the player, which is the point where the newer session has to slip in.
    mic.open();
    ASSERT_TRUE(log.wait_for("info [STOP] Thread for session 2 has exited"));
    // Admits the newer session directly, without an engine thread; its stop flag and state are set
    // by hand below.
    ASSERT_TRUE(h.state.session->acquire(std::chrono::seconds(5)).has_value());
    StopFlag newer = std::make_shared<std::atomic<bool>>(false);
    h.state.engine_stop_flag.set(newer);
    h.state.engine_state.set(EngineState::connecting());
  }
  // The player's lock ended with the block above, so the stop can now finish, and the checks after
  // it see all it did.
  EXPECT_EQ(stopping.get().value(), json::Value(nullptr));
  auto flag = h.state.engine_stop_flag.get();
  ASSERT_TRUE(flag.has_value());
  EXPECT_FALSE((*flag)->load()) << "the late stop silenced the newer session's input";
  EXPECT_EQ(h.state.engine_state.get(), EngineState::connecting());
  EXPECT_TRUE(h.state.session->is_running());
  // Gives back the session acquired by hand, so that the fixture's final stop does not find it
  // running.
  h.state.session->force_stop();
}

TEST_F(SessionCommands, StopOfAStreamingSessionSilencesTheInputFirst) {
  testing::FakeLiveServer server;
  testing::ConnectionScript script;
  server.add_connection(script);
  // Host and certificate are captured by value, so the options can be built later, on another
  // thread, without touching the server object.
  h.services->provider_options = [host = server.host_port(), ca = server.ca_pem()] {
    ProviderOptions o;
    o.endpoint.host = host;
    o.endpoint.ca_pem = ca;
    return o;
  };
  // A thousand chunks at 10 ms each are about ten seconds of speech, enough for the input to be
  // still running when the stop comes.
  std::vector<PcmChunk> speech(1000, PcmChunk(640, 7));
  h.make_microphone = [speech] { return AudioSourcePtr(std::make_unique<testing::PacedSource>(speech, 10ms)); };
  ASSERT_TRUE(invoke("start_translation", start_args()).ok());
  // Waits until a fair amount of audio has arrived, so the stop hits a session that is really
  // streaming.
  ASSERT_TRUE(server.wait_for([](const auto& c) { return !c.empty() && c[0].audio.size() > 3200; }));
  h.state.resume_record.set(ResumeRecord{"old-key", "old-session", "old-handle"});  // a stop forgets it

  ASSERT_EQ(invoke("stop_translation").value(), json::Value(nullptr));
  const std::size_t audio_at_stop = server.connections().at(0).audio.size();
  // Long enough for about ten more chunks at this pace, so an input that was still running would
  // make the size grow.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.connections().at(0).audio.size(), audio_at_stop);  // nothing after the stop

  const auto events = h.page->without_levels();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), kIdle);
  EXPECT_NE(std::find(events.begin(), events.end(), kStopping), events.end());
  EXPECT_FALSE(h.state.resume_record.get().has_value());
  // The relay hears of the end once, although both the stop and the ending engine thread are at
  // work.
  EXPECT_EQ(h.relay.disconnects().size(), 1u);
  EXPECT_EQ(invoke("get_engine_state").value(), json::Value("Idle"));
}

// The storm's size: under ThreadSanitizer it runs a full minute with eight callers; the plain build (the suite CI
// runs) keeps a short one.
#if defined(__SANITIZE_THREAD__)
constexpr auto kStormLength = std::chrono::seconds(60);
constexpr int kStormCallers = 8;
#else
constexpr auto kStormLength = std::chrono::seconds(3);
// An even number splits the callers in half: those with an even index start sessions and the
// others stop them.
constexpr int kStormCallers = 4;
#endif

// The production launcher, counting the engine threads that run at once and the most there ever were.
struct EngineCount {
  // The launcher and its threads keep a pointer to this object, so it must outlive every engine
  // they run.
  EngineLauncher launcher() {
    return [this](EngineInputs inputs) -> Result<std::thread, std::string> {
      // Behind a shared pointer the inputs can be moved out when the thread runs, while the thread
      // body itself stays copyable.
      auto shared = std::make_shared<EngineInputs>(std::move(inputs));
      return spawn_named("engine", [this, shared] {
        const int now = ++running;
        // Raises the maximum without a lock. When another thread changes it first, the failed
        // exchange loads the new value into seen, and the loop ends as soon as that is at least
        // now: with most at 1 and now at 2 it stores 2, with most already at 3 it leaves it.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        engine_thread_main(std::move(*shared));
        --running;
      });
    };
  }
  std::atomic<int> running{0};
  std::atomic<int> most{0};
};

TEST_F(SessionCommands, AStartStopStormEndsIdleWithEveryCallAnsweredOnce) {
  EngineCount engines;
  app.services->set_service(Service::Session, std::make_shared<SessionService>(engines.launcher(), h.services, limits));
  // Warm up once so the shared run time's threads count in the baseline.
  ASSERT_TRUE(invoke("start_translation", start_args()).ok());
  ASSERT_TRUE(invoke("stop_translation").ok());
  // Taken after a full start and stop, so threads that remain for good are not mistaken for leaked
  // ones later.
  const auto threads_before = testing::thread_count();
  std::atomic<bool> go_on{true};
  std::atomic<int> unanswered{0};
  std::vector<std::thread> callers;
  callers.reserve(kStormCallers);
  for (int i = 0; i < kStormCallers; ++i) {
    callers.emplace_back([&, i] {
      while (go_on) {
        Answers answers;
        const bool start = (i % 2 == 0);
        invoke_handler(
            app,
            Invocation{start ? "start_translation" : "stop_translation", start ? start_args() : json::object(), false},
            answers.responder());
        // Each caller waits for its answer before it sends the next command. The content is not
        // checked, because "Already running" is a normal answer here.
        if (!answers.wait() || answers.count() != 1) ++unanswered;
      }
    });
  }
  std::this_thread::sleep_for(kStormLength);
  go_on = false;
  for (auto& t : callers) t.join();
  // The last command of the storm may have been a start, so one more stop brings the session to
  // rest before the final checks.
  ASSERT_TRUE(invoke("stop_translation").ok());
  EXPECT_EQ(unanswered.load(), 0);
  EXPECT_EQ(engines.most.load(), 1);  // never two sessions' engines at once
  EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::idle());
  EXPECT_EQ(h.state.engine_state.get(), EngineState::idle());
  EXPECT_EQ(h.page->events().back(), kIdle);
  // Threads may take a little while to disappear after the last stop; this allows up to five
  // seconds before the count is judged.
  for (int i = 0; i < 500 && testing::thread_count() > threads_before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_LE(testing::thread_count(), threads_before);
}

TEST(SessionStop, AnotherTaskAnswersWhileAStopWaits) {
  EngineHarness h;
  App app{h.state, h.page, nullptr, nullptr};
  ASSERT_TRUE(h.state.session->acquire());
  std::promise<void> release;
  // Stands in for an engine thread that winds down only when the test says so.
  h.state.session->attach_engine_thread(std::thread([f = release.get_future()]() mutable { f.wait(); }));

  // The thread is released by the second task alone, so a stop that blocked this thread instead of
  // suspending would hang the test.
  boost::asio::io_context io;  // one thread runs both tasks
  std::atomic<bool> first_done{false};
  std::atomic<bool> second_done_while_first_waits{false};
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        (void)co_await stop_translation(app);
        first_done = true;
      },
      boost::asio::detached);
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        (void)co_await stop_translation(app);  // finds Stopping and answers at once
        second_done_while_first_waits = !first_done;
        release.set_value();
      },
      boost::asio::detached);
  io.run();
  EXPECT_TRUE(first_done);
  EXPECT_TRUE(second_done_while_first_waits);
  // A single pair of events: the second stop announced nothing of its own.
  EXPECT_EQ(h.page->events(), (std::vector<PageEvent>{kStopping, kIdle}));
}

// A text channel that records what it was given.
class RecordingSender final : public ChannelSender<std::string> {
 public:
  // Takes the lock because two threads may send at once; the closed flag is atomic and is checked
  // before it. Tests read texts directly, when no sender is active.
  bool try_send(std::string value) override {
    if (closed) return false;
    std::lock_guard lock(mutex);
    texts.push_back(std::move(value));
    return true;
  }
  std::mutex mutex;
  std::vector<std::string> texts;
  std::atomic<bool> closed{false};
};

TEST(SendText, AnswersAndWhatArrives) {
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  // One mebibyte, to show that a long text is passed on whole.
  const std::string mb(1 << 20, 'x');
  EXPECT_EQ(send_text(state, "hello").value(), json::Value("no_session"));

  auto sender = std::make_shared<RecordingSender>();
  state.text_sender.set(TextSender(sender));
  struct Case {
    std::string text;
    std::string answer;
    std::optional<std::string> arrives;
  };
  const std::vector<Case> cases = {
      {"  hello  ", "sent", "hello"},
      {" \t\r\n ", "empty", std::nullopt},
      {"\xE3\x80\x80\xC2\xA0 \xE2\x80\xA8", "empty", std::nullopt},  // U+3000, U+00A0, U+2028
      {"\xE2\x80\x8B", "sent", "\xE2\x80\x8B"},                      // a zero-width space is no white space
      {"\xC2\xA0"
       "caf\xC3\xA9\xE3\x80\x80",
       "sent", "caf\xC3\xA9"},
      {mb, "sent", mb},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so an answer of "empty" can be matched with nothing having arrived.
    sender->texts.clear();
    Reply r = send_text(state, c.text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), json::Value(c.answer)) << c.text.substr(0, 20);
    EXPECT_EQ(sender->texts.empty(), !c.arrives.has_value());
    if (c.arrives) {
      EXPECT_EQ(sender->texts.at(0), *c.arrives);
    }
  }

  LogCapture log;
  EXPECT_EQ(send_text(state, " caf\xC3\xA9 ").value(), json::Value("sent"));
  // The length counts bytes after trimming: the two spaces are gone, and c, a, f plus the two
  // bytes of the accented letter make 5.
  EXPECT_NE(log.text().find("(len=5)"), std::string::npos) << log.text();

  // The sender is still in its slot but refuses the text, which gives an error and not the plain
  // answer "no_session".
  sender->closed = true;
  Reply closed = send_text(state, "late");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Text channel closed");
}

TEST(SendText, TextsFromTwoThreadsKeepTheirOrder) {
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  auto sender = std::make_shared<RecordingSender>();
  state.text_sender.set(TextSender(sender));
  auto writer = [&](char tag) {
    // The texts are a0 to a99 and b0 to b99, so each one tells its writer and its place.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(send_text(state, tag + std::to_string(i)).ok());
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  ASSERT_EQ(sender->texts.size(), 200u);
  int next_a = 0;
  int next_b = 0;
  for (const auto& t : sender->texts) {
    // Each writer has its own counter, so any mixture such as a0, b0, a1 is fine as long as
    // neither writer's own texts change places.
    int& next = t[0] == 'a' ? next_a : next_b;
    EXPECT_EQ(std::stoi(t.substr(1)), next++);
  }
}

TEST(SessionReadings, TimerAndFlags) {
  auto clock = std::make_shared<ManualClock>();
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  // Replaces the session with one on the manual clock, so the test moves time forward without
  // waiting.
  state.session = std::make_shared<Session>(clock);
  EXPECT_EQ(get_session_time(state).value(), json::Value("00:00"));
  ASSERT_TRUE(state.session->acquire());
  // 3661.9 seconds: the fraction is dropped, not rounded, which gives 3661 seconds, or one hour,
  // one minute and one second.
  clock->advance(3661900ms);
  EXPECT_EQ(get_session_time(state).value(), json::Value("01:01:01"));
  EXPECT_EQ(get_elapsed_seconds(state).value(), json::Value(std::uint64_t{3661}));
  EXPECT_EQ(was_user_stopped(state).value(), json::Value(false));
  state.session->mark_user_stopped();
  EXPECT_EQ(was_user_stopped(state).value(), json::Value(true));
}

}  // namespace
}  // namespace voxantra
