// The router end to end: exact answers of the bodies built so far, one answer per call on every path, tasks on
// the shared run time, and the list of commands whose bodies are not in this build yet.
#include "commands/router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "audio/player/fake_output.h"
#include "commands/answers.h"
#include "commands/command_service.h"
#include "commands/fuzz/router_fuzz_case.h"
#include "commands/router_test_support.h"

namespace voxantra {
namespace {

using namespace std::chrono_literals;
using testing::Answers;
using testing::args;
using testing::RouterTest;

// The text sent is the record's own JSON, so comparing it with the answer checks key order and
// number text as well as values. load_config reads the record in memory, so this shows nothing
// about the file that save_config also writes.
TEST_F(RouterTest, SavedConfigIsLoadedBackFieldForField) {
  AppConfig config;
  config.volume = 0.01;  // stored as received, under the start-up floor
  config.voice = "Kore";
  config.font_size = 31;
  config.selected_app_pid = 4242;
  std::string sent = json::write_compact(config.to_json());
  EXPECT_EQ(invoke_text("save_config", args(R"({"config": )" + sent + "}")), "null");
  EXPECT_EQ(invoke_text("load_config"), sent);
  EXPECT_EQ(app.state.app_config.get(), config);
}

// 0.05 has no exact float form: widened to double and printed in full it would read
// 0.05000000074505806. The answer has to be the shortest text that reads back as the same float,
// and a whole value keeps its ".0".
TEST_F(RouterTest, SettingsRoundTripWithTheVolumeAsShortestFloat) {
  EXPECT_EQ(invoke_text("get_settings"), R"({"target_language":"vi","volume":1.0,"auto_play_audio":true})");
  EXPECT_EQ(invoke_text("set_settings",
                        args(R"({"settings": {"target_language": "en", "volume": 0.05, "auto_play_audio": false}})")),
            "null");
  EXPECT_EQ(invoke_text("get_settings"), R"({"target_language":"en","volume":0.05,"auto_play_audio":false})");
}

TEST_F(RouterTest, EngineStateAnswersItsTextForm) {
  // In the last case the message is quoted twice. The text form gives Error("no \"mic\""), then
  // JSON escapes those quotes and backslashes again, so \" becomes \\\". The raw string needs the
  // delimiter j because its content contains )" itself.
  const std::pair<EngineState, std::string_view> cases[] = {
      {EngineState::idle(), R"("Idle")"},
      {EngineState::streaming(), R"("Streaming")"},
      {EngineState::finished(), R"("Finished")"},
      {EngineState::failed(R"(no "mic")"), R"j("Error(\"no \\\"mic\\\"\")")j"},
  };
  for (const auto& [state, expected] : cases) {
    app.state.engine_state.set(state);
    EXPECT_EQ(invoke_text("get_engine_state"), expected);
  }
}

// Without a player the shared flag is all there is to raise; with one, the player must also report
// the interruption.
TEST_F(RouterTest, InterruptSpeechRaisesTheFlagWithOrWithoutAPlayer) {
  EXPECT_EQ(invoke_text("interrupt_speech"), "null");
  EXPECT_TRUE(app.state.speech_interrupted->load());

  auto player = AudioPlayer::create(std::make_shared<testing::FakeOutputHost>());
  ASSERT_TRUE(player.ok()) << player.error();
  app.state.audio_player.set(player.value());
  // Lowered again so that the last check proves the second call raised it, not the first.
  app.state.speech_interrupted->store(false);
  EXPECT_EQ(invoke_text("interrupt_speech"), "null");
  EXPECT_TRUE(player.value()->interrupted());
  EXPECT_TRUE(app.state.speech_interrupted->load());
}

TEST_F(RouterTest, DiagLogAnswersNullOnceItHasItsMessage) {
  EXPECT_EQ(invoke_text("diag_log", args(R"({"msg": "x"})")), "null");
  EXPECT_EQ(invoke_text("diag_log", args("{}")),
            "error: invalid args `msg` for command `diag_log`: command diag_log missing required key msg");
}

// The stored record differs from the sent one in all three fields, so a body that ran, or a record
// stored only in part, would show in the last comparison.
TEST_F(RouterTest, AnArgumentErrorKeepsTheBodyFromRunning) {
  app.state.app_settings.set(AppSettings{"de", 0.7f, true});
  Reply r = invoke("set_settings", args(R"({"settings": {"target_language": "en", "volume": "loud",
                                                          "auto_play_audio": false}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid args `settings` for command `set_settings`: invalid type: string, expected f32");
  EXPECT_EQ(app.state.app_settings.get(), (AppSettings{"de", 0.7f, true}));
}

// The names miss set_volume by case, by a trailing space and by being only its beginning, then
// come an empty and a long one: a name has to match in full.
TEST_F(RouterTest, UnknownNamesAreDeclinedWithoutAnAnswer) {
  for (std::string_view name : {"Set_volume", "set_volume ", "set_vol", "", "xxxxxxxxxxxxxxxxxxxxxxx"}) {
    Answers answers;
    EXPECT_FALSE(invoke_handler(app, Invocation{std::string(name), json::object(), false}, answers.responder()));
    EXPECT_EQ(answers.count(), 0u);
  }
  EXPECT_EQ(command_not_found_text("set_vol"), "Command set_vol not found");
}

// EXPECT_EXIT runs the lambda in a child process, so ending the process does not end the test
// program. An answer would put "answered" on stderr, which the matcher refuses.
TEST(RouterDeathTest, RestartAppEndsTheProcessWithoutAnswering) {
  App app{TranslateState::create(AppConfig::defaults(), std::nullopt), std::make_shared<NullEmitter>(), nullptr};
  auto restart = [&] {
    invoke_handler(app, Invocation{"restart_app", json::object(), false},
                   [](const Reply&) { std::fputs("answered\n", stderr); });
    std::fputs("returned\n", stderr);
    // Reached only if the router returns; code 3 then fails the check for exit code 0.
    std::exit(3);
  };
  EXPECT_EXIT(restart(), ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("answered")));
}

// JSON has no number for NaN or the infinities, so they are written as null. 0.3f widened to
// double would read 0.30000001192092896, hence the float's own shortest text.
TEST_F(RouterTest, FloatAnswersAreShortestTextAndNonFiniteIsNull) {
  const std::pair<float, std::string_view> cases[] = {
      {0.05f, "0.05"},
      {1.0f, "1.0"},
      {-40.0f, "-40.0"},
      {8000.0f, "8000.0"},
      {0.3f, "0.3"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(json::write_compact(answer::f32(value).value()), text);
    // The null cases pass through here too, so fits has to accept null as an F32 answer.
    EXPECT_TRUE(answer::fits(ResultKind::F32, answer::f32(value).value()));
  }
  EXPECT_EQ(json::write_compact(answer::f32_list(std::vector<float>{0.0f, -3.5f, 2.0f}).value()), "[0.0,-3.5,2.0]");
}

// A sign-in service whose task waits until the test lets it finish.
class GatedAccount final : public CommandService {
 public:
  Reply call(CommandCall& call) override { return answer::error(not_available_text(call.name())); }
  // The wait blocks the thread that runs the body instead of suspending the coroutine, so the body
  // cannot finish until the test sets `release`. One object serves one call: a second set_value on
  // `started` would throw std::future_error.
  boost::asio::awaitable<Reply> run(CommandCall& call) override {
    started.set_value();
    release_future.wait();
    co_return answer::text("key-for-" + call.text("email"));
  }
  std::promise<void> started;
  std::promise<void> release;
  // Members are initialised in the order they are declared, so this one has to stay below
  // `release`, whose future it takes.
  std::shared_future<void> release_future = release.get_future().share();
};

TEST_F(RouterTest, ATaskReturnsAtOnceAndAnswersOnceWhenItsBodyEnds) {
  auto account = std::make_shared<GatedAccount>();
  app.services->set_service(Service::Account, account);
  auto started = account->started.get_future();

  Answers answers;
  EXPECT_TRUE(invoke_handler(app,
                             Invocation{"desktop_email_login", args(R"({"email": "a@b", "password": "p"})"), false},
                             answers.responder()));
  // Once `started` is set the body is known to be running, so the zero count below means "not
  // answered yet" and not merely "not begun".
  ASSERT_EQ(started.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answers.count(), 0u);  // the body is still waiting
  account->release.set_value();
  ASSERT_TRUE(answers.wait());
  EXPECT_EQ(json::write_compact(answers.first().value()), R"("key-for-a@b")");
  EXPECT_EQ(answers.count(), 1u);
}

// Only `platform` is left out. The fixture's invoke also checks that the router returned true: a
// known command counts as handled even when its arguments are refused, and the refusal comes
// through the responder.
TEST_F(RouterTest, ATaskWithAMissingKeyAnswersTheErrorFromTheTask) {
  Reply r = invoke("start_translation", args(R"({"targetLang": "en", "serverUrl": "u", "apiKey": "k"})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `platform` for command `start_translation`: command start_translation missing required "
            "key platform");
}

TEST_F(RouterTest, ManyTasksAtOnceAreEachAnsweredOnce) {
  constexpr int kCalls = 64;
  // Held by pointer because the responder captures the collector's address, which must not change
  // while the vector grows; the mutex also makes Answers impossible to move.
  std::vector<std::unique_ptr<Answers>> all;
  for (int i = 0; i < kCalls; ++i) {
    all.push_back(std::make_unique<Answers>());
    // Both lack their required arguments: each task answers with the argument error, whatever its body does.
    const char* name = i % 2 ? "start_translation" : "tts_play";
    EXPECT_TRUE(invoke_handler(app, Invocation{name, json::object(), false}, all.back()->responder()));
  }
  // Waiting starts only after all 64 calls have been made, so tasks can overlap. The collectors
  // are separate, so an answer sent to the wrong call would leave one of them without its own.
  for (auto& a : all) {
    ASSERT_TRUE(a->wait());
    EXPECT_EQ(a->count(), 1u);
    EXPECT_FALSE(a->first().ok());
  }
}

// Commands whose bodies are not in this build yet; the work that builds a body removes its name here.
const std::set<std::string_view> kNotYetAvailable = {};

// Runs the table's commands with placeholder arguments and sorts the replies three ways: not
// available, refused, or answered. A refusal is accepted only where the table says the body can
// fail, and an answer must fit the result kind the table gives.
TEST_F(RouterTest, CommandsNotYetAvailableSaySoAndTheRestAnswer) {
  std::set<std::string_view> unavailable;
  std::string listing;
  for (const CommandSpec& c : command_table()) {
    if (c.name == "restart_app") continue;  // ends the process; covered by its death test
    Reply r = invoke(c.name, fuzzing::valid_arguments(c));
    // The whole text is compared, so an ordinary failure of a body is not counted as a missing
    // body.
    if (!r.ok() && r.error() == not_available_text(c.name)) {
      unavailable.insert(c.name);
      listing += "  " + std::string(c.name) + "\n";
      continue;
    }
    if (!r.ok()) {
      // A body that can fail may refuse these placeholder arguments ("x" is no path the user picked, no stored key).
      EXPECT_EQ(c.fails, BodyFails::Yes) << c.name << ": " << r.error();
      continue;
    }
    EXPECT_TRUE(answer::fits(c.result, r.value())) << c.name << " answered " << json::write_compact(r.value());
  }
  std::cout << "Commands not available in this build (" << unavailable.size() << "):\n" << listing;
  // Equality works in both directions: a command that stops being available fails here, and so
  // does a name left in the list after its body was built.
  EXPECT_EQ(unavailable, kNotYetAvailable);
}

}  // namespace
}  // namespace voxantra
