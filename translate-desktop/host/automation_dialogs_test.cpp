/*
 * Checks the automation wrapper around a host that records calls and never answers its dialogs.
 * Whatever completes must therefore have been answered by the wrapper, and the recorded list shows
 * which calls went through and in what order. The environment test changes a real process
 * variable, so it leaves the variable unset at the end.
 */
#include "host/automation_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "host/testing/noop_host.h"

namespace voxantra {
namespace {

// Records what reaches the real host; its dialogs never answer (a person would have to press them).
class SilentHost final : public NoopHost {
 public:
  std::vector<std::string> calls;
  void minimize_window() override { calls.push_back("minimize"); }
  bool is_maximized() override { return true; }
  void message_dialog(MessageDialogRequest, std::function<void()>) override { calls.push_back("message"); }
  void open_dialog(FileDialogRequest, std::function<void(std::optional<std::vector<std::string>>)>) override {
    calls.push_back("open");
  }
  void save_dialog(FileDialogRequest, std::function<void(std::optional<std::string>)>) override {
    calls.push_back("save");
  }
  Status<std::string> open_url(const std::string&) override {
    calls.push_back("url");
    return ok_unit();
  }
};

TEST(AutomationDialogs, AnswersSaveAndMessageDialogsItselfAndPassesTheRestOn) {
  auto inner = std::make_shared<SilentHost>();
  auto host = automation_dialogs(inner, "/tmp/lesson.html");
  std::optional<std::string> chosen;
  bool dismissed = false;
  // Nothing in the request changes the answer; the given path is used as it is.
  host->save_dialog(FileDialogRequest{"Save", "141226_153045.html", {}, false, false},
                    [&](std::optional<std::string> p) { chosen = std::move(p); });
  host->message_dialog(MessageDialogRequest{"Saved", "", "info"}, [&] { dismissed = true; });
  // Checked straight after the calls, with no waiting, since both callbacks run before the calls
  // return.
  EXPECT_EQ(chosen, "/tmp/lesson.html");
  EXPECT_TRUE(dismissed);

  host->open_dialog(FileDialogRequest{}, [](auto) {});
  host->minimize_window();
  EXPECT_TRUE(host->is_maximized());
  ASSERT_TRUE(host->open_url("https://example.org"));
  // No save or message entry may appear. is_maximized is not recorded; its true answer above is
  // what shows that it came from the inner host.
  EXPECT_EQ(inner->calls, (std::vector<std::string>{"open", "minimize", "url"}));
}

TEST(AutomationDialogs, WithoutATestPathTheRealSaveDialogRuns) {
  auto inner = std::make_shared<SilentHost>();
  auto host = automation_dialogs(inner, std::nullopt);
  bool answered = false;
  host->save_dialog(FileDialogRequest{}, [&](auto) { answered = true; });
  // SilentHost drops the callback, so an answer here could only come from the wrapper.
  EXPECT_FALSE(answered);
  EXPECT_EQ(inner->calls, std::vector<std::string>{"save"});
}

TEST(AutomationDialogs, ReadsThePathFromTheEnvironmentOnlyWhenNotEmpty) {
  ::setenv(kTestSavePathVariable, "", 1);
  EXPECT_EQ(test_save_path_from_environment(), std::nullopt);
  ::setenv(kTestSavePathVariable, "/tmp/out.txt", 1);
  EXPECT_EQ(test_save_path_from_environment(), "/tmp/out.txt");
  ::unsetenv(kTestSavePathVariable);
  EXPECT_EQ(test_save_path_from_environment(), std::nullopt);
}

}  // namespace
}  // namespace voxantra
