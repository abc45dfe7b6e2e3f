// The engine thread up to the relay: which input a session opens, and how a session that cannot start ends.
#include "engine/engine_thread_main.h"

#include <gtest/gtest.h>

#include "engine/testing/engine_harness.h"

namespace voxantra::testing {
namespace {

// One row of session arguments with the record expected from the harness: the opener's name,
// followed by the device name or process id where it takes one.
struct ChoiceCase {
  const char* name;
  std::string mode;
  std::optional<std::string> agent_text;
  std::string input_mode;
  std::optional<std::string> device;
  std::optional<std::uint32_t> pid;
  std::string opened;
};

// The rows fix the rules of the choice: text is read without a device only in agent_read mode with
// a text, "Application" must match exactly, and any other input mode falls back to a microphone.
// Where the device name is absent or exactly "default", that is the default one.
TEST(EngineThread, InputChoice) {
  const std::vector<ChoiceCase> cases = {
      {"reading a text needs no device", "agent_read", "Read this.", "Application", std::nullopt, std::nullopt,
       "silent"},
      {"agent_read without text uses the input", "agent_read", std::nullopt, "Microphone", std::nullopt, std::nullopt,
       "default_mic"},
      {"agent text alone changes nothing", "translate", "Read this.", "Microphone", "Headset", std::nullopt,
       "mic:Headset"},
      {"named device", "translate", std::nullopt, "Microphone", "USB Mic", std::nullopt, "mic:USB Mic"},
      {"\"default\" is the default device", "translate", std::nullopt, "Microphone", "default", std::nullopt,
       "default_mic"},
      {"\"Default\" is a device name", "translate", std::nullopt, "Microphone", "Default", std::nullopt, "mic:Default"},
      {"application capture", "translate", std::nullopt, "Application", "USB Mic", 4242, "app:4242"},
      {"input mode is case-sensitive", "translate", std::nullopt, "application", std::nullopt, 4242, "default_mic"},
      {"unknown input mode", "tutor", std::nullopt, "Speaker", std::nullopt, std::nullopt, "default_mic"},
  };
  for (const auto& c : cases) {
    EngineHarness h;
    // A refused connection ends the session soon after the input is chosen, so no live server is
    // needed.
    h.refuse_relay();
    EngineArgs a = h.args();
    a.mode = c.mode;
    a.agent_text = c.agent_text;
    a.input_mode = c.input_mode;
    a.device_name = c.device;
    a.app_pid = c.pid;
    h.run(a);
    // Comparing the whole list also shows that no second input was opened.
    EXPECT_EQ(h.opened, std::vector<std::string>{c.opened}) << c.name;
    // The relay refused: the input was opened and its stop flag published before the run asked the relay.
    EXPECT_EQ(h.relay.connects().size(), 1u) << c.name;
    EXPECT_TRUE(h.state.engine_stop_flag.get().has_value()) << c.name;
  }
}

// An absent error lets that opener succeed, so each row fails for one reason. The expected message
// holds the opener's own text behind two prefixes: "device busy" becomes "Audio hardware error:
// device busy", and that follows "Microphone Error: ".
struct FailureCase {
  const char* name;
  std::string input_mode;
  std::optional<std::uint32_t> pid;
  std::optional<CoreError> mic_error;
  std::optional<CoreError> app_error;
  std::string message;
};

// Covers both kinds of failure: no usable process id, where absent and 0 are treated alike, and an
// opener that returns an error. Each must leave the shared state ready for another session.
TEST(EngineThread, InputThatCannotOpenEndsTheSessionInError) {
  const std::vector<FailureCase> cases = {
      {"no application", "Application", std::nullopt, {}, {}, "Please pick an application to capture from"},
      {"application 0", "Application", 0, {}, {}, "Please pick an application to capture from"},
      {"capture fails",
       "Application",
       31337,
       {},
       CoreError::audio("no such process"),
       "App Audio Error: Audio hardware error: no such process"},
      {"microphone fails",
       "Microphone",
       std::nullopt,
       CoreError::audio("device busy"),
       {},
       "Microphone Error: Audio hardware error: device busy"},
  };
  for (const auto& c : cases) {
    EngineHarness h;
    h.mic_error = c.mic_error;
    h.app_error = c.app_error;
    h.state.engine_stop_flag.set(make_stop_flag());  // left by an earlier session
    // A level other than zero, so that the check for 0 below proves a reset.
    h.state.input_level->store(0.7f);
    EngineArgs a = h.args();
    a.input_mode = c.input_mode;
    a.app_pid = c.pid;
    h.run(a);
    EXPECT_EQ(h.page->events(),
              (std::vector<PageEvent>{{"engine-error", "\"" + c.message + "\""}, {"engine-state", "\"Error\""}}))
        << c.name;
    EXPECT_EQ(h.state.engine_state.get(), EngineState::failed(c.message)) << c.name;
    EXPECT_FALSE(h.state.engine_stop_flag.get().has_value()) << c.name;
    EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::idle()) << c.name;
    // A failed start is not a stop request, so the session's live stop flag must stay down.
    EXPECT_FALSE(h.state.session->live_stop_flag()->load()) << c.name;
    EXPECT_EQ(h.state.input_level->load(), 0.0f) << c.name;
    EXPECT_TRUE(h.relay.server().requests().empty()) << c.name;
  }
}

// This failure happens before the engine coroutine exists, so fewer things are touched than when
// an input fails: no input is opened and the published stop flag is left as it was.
TEST(EngineThread, RunTimeThatCannotBeBuiltEndsTheSessionInError) {
  EngineHarness h;
  h.services->build_run_time = []() -> Result<std::unique_ptr<boost::asio::io_context>, std::string> {
    return make_err(std::string("Resource temporarily unavailable (os error 11)"));
  };
  auto old_flag = make_stop_flag();
  h.state.engine_stop_flag.set(old_flag);
  h.run();
  const std::string text = "Runtime error: Resource temporarily unavailable (os error 11)";
  EXPECT_EQ(h.page->events(),
            (std::vector<PageEvent>{{"engine-error", "\"" + text + "\""}, {"engine-state", "\"Error\""}}));
  EXPECT_EQ(h.state.engine_state.get(), EngineState::failed(text));
  // Compares the shared pointers, so it has to be the very same flag and not merely one with an
  // equal value.
  EXPECT_EQ(h.state.engine_stop_flag.get(), std::optional<StopFlag>(old_flag));
  EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::idle());
  EXPECT_TRUE(h.opened.empty());
}

// The stop arrives before the opener has returned, so the input's own stop flag is not published
// yet and cannot carry the request. The session must still notice it before asking the relay.
TEST(EngineThread, StopWhileTheInputOpensIsHonouredWithoutTheRelay) {
  EngineHarness h;
  // Copied before the opener is replaced, so that the new one can call it without calling itself.
  auto open = h.services->inputs.default_mic;
  h.services->inputs.default_mic = [&h, open](InputLevelCell level) {
    h.stop_session();  // the stop command runs while the device opens
    return open(std::move(level));
  };
  h.run();
  // The engine itself sends neither an error nor a state event in this case.
  EXPECT_TRUE(h.page->events().empty());
  EXPECT_TRUE(h.relay.server().requests().empty());
  EXPECT_EQ(h.state.engine_state.get(), EngineState::connecting());  // the stop command announces the end
  EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::idle());
}

// While the old engine is inside the opener, its session is ended and a new one takes the slot.
// When the old engine then winds down, it must not finish the session that is now running.
TEST(EngineThread, OldEngineLeavesANewerSessionAlone) {
  EngineHarness h;
  auto open = h.services->inputs.default_mic;
  h.services->inputs.default_mic = [&h, open](InputLevelCell level) {
    h.state.session->force_stop();  // the window closed; then a new session was admitted
    h.begin_session();
    return open(std::move(level));
  };
  h.run();
  // The new session is still connecting, just as begin_session() left it.
  EXPECT_EQ(h.state.session->lifecycle(), SessionLifecycle::running(RunningPhase::Connecting));
  EXPECT_TRUE(h.relay.server().requests().empty());
}

}  // namespace
}  // namespace voxantra::testing
