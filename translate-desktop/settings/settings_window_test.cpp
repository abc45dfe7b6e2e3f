// Settings, heartbeat, window and flag commands: the heartbeat on a manual clock, the engine state's text form,
// the two sharing flags, full screen through the host, and save_config keeping the record on disk for the next
// start without ever leaving a broken config.json behind.
#include "settings/settings_window_service.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "app/startup.h"
#include "base/atomic_file.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/testing/log_capture.h"
#include "capture/exclude_own_window.h"
#include "commands/router_test_support.h"
#include "commands/testing/file_size_limit.h"
#include "host/testing/noop_host.h"

// POSIX leaves this declaration to the program; the child process below is given a copy of it.
extern char** environ;

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::args;

// Read before any test runs: the flag's value at process start.
const bool kExcludeAtStart = exclude_own_window.load();

// Routes commands through the real service but on a clock the test moves by hand, so stamps can be
// compared for equality.
class SettingsWindowTest : public testing::RouterTest {
 protected:
  // Shared with the service installed in SetUp, so advancing it here changes what the next
  // heartbeat reads.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

  void SetUp() override {
    app.services->set_service(Service::SettingsAndWindow, std::make_shared<SettingsAndWindowService>(clock));
  }
  fs::path config_file() const { return AppConfig::file_in(paths::roaming_folder_or_current()); }
};

TEST_F(SettingsWindowTest, HeartbeatMovesTheSessionTimeStampOnlyWhenTheTextChanges) {
  struct Step {
    const char* ui_state;
    const char* session_time;
    int changed_at_step;  // index of the step whose instant session_time_changed_at holds; -1 for none
  };
  const Step steps[] = {
      {"Idle", "", -1},  // same as the empty text stored at start-up
      {"Connecting", "00:00", 1},
      {"Streaming", "00:00", 1},  // same text: only the heartbeat moves
      {"Streaming", "00:02", 3},
      {"Streaming", "00:02 ", 4},  // compared byte for byte, stored untrimmed
      {"", "", 5},
  };
  std::vector<MonoInstant> at;
  // The clock moves before each step, so at[i] is unique to step i and an equal stamp names the
  // step that set it. At index 2 the text is still "00:00": the heartbeat stamp is at[2], while
  // the change stamp stays at at[1], two seconds earlier.
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    clock->advance(2s);
    at.push_back(clock->now());
    json::Value a = json::object();
    a.add("uiState", steps[i].ui_state).add("sessionTime", steps[i].session_time);
    EXPECT_EQ(invoke_text("ui_heartbeat", a), "null");
    EXPECT_EQ(app.state.last_heartbeat_at.get(), at[i]);
    EXPECT_EQ(app.state.ui_state.get(), steps[i].ui_state);
    EXPECT_EQ(app.state.ui_session_time.get(), steps[i].session_time);
    auto changed = app.state.session_time_changed_at.get();
    // The index is signed only for the -1 case, so that case is taken out before the cast to an
    // unsigned subscript.
    if (steps[i].changed_at_step < 0) {
      EXPECT_FALSE(changed.has_value());
    } else {
      EXPECT_EQ(changed, at[static_cast<std::size_t>(steps[i].changed_at_step)]);
    }
  }
}

TEST_F(SettingsWindowTest, HeartbeatNeedsBothTexts) {
  EXPECT_EQ(invoke_text("ui_heartbeat", args(R"({"uiState": "Idle"})")),
            "error: invalid args `sessionTime` for command `ui_heartbeat`: command ui_heartbeat missing required key "
            "sessionTime");
  // Both texts are fetched before record_ui_heartbeat is entered, so a missing one leaves even the
  // heartbeat stamp unset.
  EXPECT_FALSE(app.state.last_heartbeat_at.get().has_value());
}

TEST_F(SettingsWindowTest, EngineErrorTextIsEscapedCharacterByCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"say \"hi\"", R"(Error("say \"hi\""))"},
      {"C:\\dir", R"(Error("C:\\dir"))"},
      {"a\tb\r\nc", R"(Error("a\tb\r\nc"))"},
      {std::string("nul\0end", 7), R"(Error("nul\0end"))"},
      {"it's", R"(Error("it's"))"},
      {"no\xC2\xA0"
       "break",
       R"(Error("no\u{a0}break"))"},
      {"e\xCC\x81", R"(Error("e\u{301}"))"},
      {"zero\xE2\x80\x8Bwidth", R"(Error("zero\u{200b}width"))"},
      {"caf\xC3\xA9", "Error(\"caf\xC3\xA9\")"},
      {"mic \xF0\x9F\x8E\xA4", "Error(\"mic \xF0\x9F\x8E\xA4\")"},
      {"\x1B[0m", R"(Error("\u{1b}[0m"))"},
  };
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(text);
    app.state.engine_state.set(EngineState::failed(error));
    // The command answers with a JSON string, so the expected text is quoted once more and its own
    // backslashes and quotes are escaped a second time.
    EXPECT_EQ(invoke_text("get_engine_state"), json::quote(text));
  }
}

TEST_F(SettingsWindowTest, SharingFlagsAnswerWhatTheyReceived) {
  EXPECT_TRUE(kExcludeAtStart);
  testing::LogCapture log;
  // Repeated values are deliberate: three true and two false calls give the log counts checked
  // below, which shows that a line is written per call and not per change.
  for (bool value : {true, true, false, false, true}) {
    std::string sent = std::string(R"({"enabled": )") + (value ? "true" : "false") + "}";
    EXPECT_EQ(invoke_text("set_auto_share_screen", args(sent)), value ? "true" : "false");
    EXPECT_EQ(app.state.auto_share_screen->load(), value);
    EXPECT_EQ(invoke_text("set_exclude_own_window", args(sent)), value ? "true" : "false");
    EXPECT_EQ(exclude_own_window.load(), value);
  }
  EXPECT_EQ(log.count("info [SCREEN] auto_share_screen = false"), 2u);
  EXPECT_EQ(log.count("info [SCREEN] exclude_own_window = true"), 3u);
  // The number 1 is not taken as a boolean. rfind with position 0 matches only at the start, so a
  // result of 0 means the answer begins with this text.
  EXPECT_EQ(invoke_text("set_exclude_own_window", args(R"({"enabled": 1})")).rfind("error: invalid args `enabled`", 0),
            0u);
  EXPECT_TRUE(exclude_own_window.load());
}

// Keeps the requested values in call order, so a test can check both how many requests reached the
// host and what they were.
class RecordingWindow final : public NoopHost {
 public:
  std::vector<bool> fullscreen_calls;
  void set_fullscreen(bool on) override { fullscreen_calls.push_back(on); }
};

TEST_F(SettingsWindowTest, FullscreenGoesToTheMainWindowAndIsNoErrorWithoutOne) {
  // No host is installed yet, so this call is answered but recorded nowhere; the list at the end
  // holds just the two later ones.
  EXPECT_EQ(invoke_text("set_fullscreen", args(R"({"fullscreen": true})")), "null");
  auto window = std::make_shared<RecordingWindow>();
  app.host = window;
  EXPECT_EQ(invoke_text("set_fullscreen", args(R"({"fullscreen": true})")), "null");
  EXPECT_EQ(invoke_text("set_fullscreen", args(R"({"fullscreen": false})")), "null");
  EXPECT_EQ(window->fullscreen_calls, (std::vector<bool>{true, false}));
}

// The fractions 0.5 and -3.5 are exact in binary, so a round trip through JSON text brings back
// equal values.
AppConfig sample_config() {
  AppConfig c;
  c.theme = "dark";
  c.volume = 0.5;
  c.voice = "Kore";
  c.font_size = 31;
  c.font_color = "#fefefe";
  c.selected_app_pid = 4242;
  c.stretch_enabled = false;
  c.stretch_semitones = -3.5;
  return c;
}

json::Value save_args(const AppConfig& c) {
  json::Value a = json::object();
  a.add("config", c.to_json());
  return a;
}

TEST_F(SettingsWindowTest, SavedConfigIsWhatTheNextStartReads) {
  AppConfig config = sample_config();
  EXPECT_EQ(invoke_text("save_config", save_args(config)), "null");
  // Compared as text, so field order and number formatting count as well as the values.
  EXPECT_EQ(testing::EqTestFolder::read(config_file()), json::write_compact(config.to_json()));

  // A new process on the same folder, as the next start is.
  fs::path out = config_file().parent_path() / "child-answer.json";
  // Limits the child to the one test that answers; unfiltered, it would run this test too and
  // start a child of its own.
  std::string filter = "--gtest_filter=SettingsChildProcess.AnswersLoadConfig";
  std::string env_out = "VOX_CHILD_ANSWER=" + out.string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(env_out);
  // Pointers are taken only once env_text is complete, because a further push_back could move the
  // strings and leave them dangling. The array must end in a null pointer.
  std::vector<char*> envp;
  envp.reserve(env_text.size());
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The link names the running test binary, whatever the working directory is.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  // Waiting for the exit guarantees that the answer file is finished before it is read. The exit
  // code has meaning only after WIFEXITED holds, and a failed assertion in the child makes it
  // non-zero.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testing::EqTestFolder::read(out), json::write_compact(config.to_json()));
}

// Runs only inside the child process started above.
TEST(SettingsChildProcess, AnswersLoadConfig) {
  // Without the variable this is an ordinary run of the whole suite, and there is nowhere to write
  // an answer.
  const char* out = std::getenv("VOX_CHILD_ANSWER");
  if (!out) GTEST_SKIP() << "runs as the child of SavedConfigIsWhatTheNextStartReads";
  // The state is built from the file on disk, so the answer shows what was saved and not what the
  // parent holds in memory.
  App app{TranslateState::create(AppConfig::load(), std::nullopt), std::make_shared<NullEmitter>(), nullptr};
  install_services(app);
  testing::Answers answers;
  // The reply arrives through the responder, so it has to be waited for before the first one is
  // read.
  ASSERT_TRUE(invoke_handler(app, Invocation{"load_config", json::object(), false}, answers.responder()));
  ASSERT_TRUE(answers.wait());
  Reply r = answers.first();
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(write_file_atomically(out, json::write_compact(r.value())).ok());
}

TEST_F(SettingsWindowTest, AFailedWriteLeavesThePreviousFileWholeAndStillAnswersNull) {
  AppConfig first = sample_config();
  ASSERT_EQ(invoke_text("save_config", save_args(first)), "null");
  const std::string before = testing::EqTestFolder::read(config_file());

  // A 10 MB field under a 1 MB file-size limit: the write fails part-way (root passes folder permissions, a size
  // limit stops everyone).
  AppConfig huge = first;
  huge.font_color.assign(10 * 1024 * 1024, 'x');
  testing::LogCapture log;
  std::string answer;
  {
    // The inner scope confines the limit to the save, so it is gone before the checks run.
    testing::FileSizeLimit limit(1024 * 1024);
    answer = invoke_text("save_config", save_args(huge));
  }

  EXPECT_EQ(answer, "null");
  EXPECT_EQ(app.state.app_config.get(), huge);  // the record in memory is replaced all the same
  EXPECT_EQ(testing::EqTestFolder::read(config_file()), before);
  std::size_t errors = 0;
  for (const auto& line : log.lines()) {
    // Both parts must match: the prefix shows which step failed, and the system's text shows that
    // the size limit was the cause.
    if (line.starts_with("error save_config: Failed to write ") && line.find("File too large") != std::string::npos)
      ++errors;
  }
  EXPECT_EQ(errors, 1u);
  // A partly written temporary file would show up here under another name.
  for (const auto& entry : fs::directory_iterator(config_file().parent_path())) {
    EXPECT_EQ(entry.path().filename(), "config.json") << "left behind: " << entry.path();
  }
}

TEST_F(SettingsWindowTest, AnUncreatableFolderIsLoggedAndTheCallStillAnswersNull) {
  fs::path folder = config_file().parent_path();
  fs::create_directories(folder.parent_path());
  testing::EqTestFolder::write(folder.parent_path() / "placeholder", "");
  // An ordinary file takes the folder's name, so creating the directory has to fail. The old
  // folder must go first, and remove_all accepts one that does not exist.
  fs::remove_all(folder);
  std::ofstream(folder) << "a file where the folder belongs";
  testing::LogCapture log;
  EXPECT_EQ(invoke_text("save_config", save_args(sample_config())), "null");
  EXPECT_EQ(app.state.app_config.get(), sample_config());
  std::size_t errors = 0;
  // The bool adds 1 for a matching line and 0 otherwise.
  for (const auto& line : log.lines()) errors += line.starts_with("error save_config: Failed to create ");
  EXPECT_EQ(errors, 1u);
}

TEST_F(SettingsWindowTest, ARecordTheReaderRefusesChangesNothing) {
  AppConfig before = app.state.app_config.get();
  // The record holds only a theme and is refused while the arguments are read, before memory or
  // disk is touched.
  Reply r = invoke("save_config", args(R"({"config": {"theme": "dark"}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("invalid args `config` for command `save_config`: ")) << r.error();
  EXPECT_EQ(app.state.app_config.get(), before);
  // Nothing was saved earlier in this test, so a file here could only come from the refused call.
  EXPECT_FALSE(fs::exists(config_file()));
}

}  // namespace
}  // namespace voxantra
