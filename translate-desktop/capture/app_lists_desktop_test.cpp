// The lists against the real process table and a real X server (the test runner's Xvfb, where no window manager
// runs): small X clients started under chosen program names.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "capture/app_lists.h"
#include "capture/process_snapshot.h"
#include "capture/testing/child_process.h"
#include "capture/testing/x11_client_list.h"
#include "capture/window_owners.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

class DesktopLists : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "DISPLAY is not set (the test runner starts Xvfb)";
    dir_ = fs::temp_directory_path() / ("capture-lists-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    clients_.clear();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Starts the window client as a program called `name`; answers its pid and window.
  std::pair<std::uint32_t, unsigned long> start_window(const std::string& name, std::vector<std::string> flags = {}) {
    const fs::path program = dir_ / name;
    if (!fs::exists(program)) fs::copy_file(CAPTURE_WINDOW_FIXTURE, program);
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), flags.begin(), flags.end());
    auto child = ChildProcess::start(argv);
    EXPECT_TRUE(child.has_value());
    if (!child) return {0, 0};
    auto line = child->read_line();
    if (!line || line->rfind("ready ", 0) != 0) {
      ADD_FAILURE() << name << " did not start: wait status " << child->wait_exit();
      return {0, 0};
    }
    const unsigned long window = std::stoul(line->substr(6));
    const auto pid = static_cast<std::uint32_t>(child->pid());
    clients_.push_back(std::move(*child));
    return {pid, window};
  }

  // A private X server on `display` (":N"; the first free number when empty), once it is ready; its number in
  // `number`. None when it did not start (a number still locked by an ended server, for one).
  static std::optional<ChildProcess> start_private_server(const std::string& display, std::string& number) {
    std::vector<std::string> argv = {"/usr/bin/Xvfb"};
    if (!display.empty()) argv.push_back(display);
    argv.insert(argv.end(), {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
    auto server = ChildProcess::start(argv);
    const auto ready = server ? server->read_line() : std::nullopt;
    if (!ready || ready->empty() || (!display.empty() && ":" + *ready != display)) return std::nullopt;
    number = *ready;
    return server;
  }

  fs::path dir_;
  std::vector<ChildProcess> clients_;
};

const AppAudioSession* find_pid(const std::vector<AppAudioSession>& list, std::uint32_t pid) {
  auto it = std::find_if(list.begin(), list.end(), [&](const AppAudioSession& s) { return s.pid == pid; });
  return it == list.end() ? nullptr : &*it;
}

TEST_F(DesktopLists, SessionsShowVisibleApplicationsWithTheirDetailsAndHideTheRest) {
  const auto vlc = start_window("vlc").first;
  const std::string teams = "Teams-" + std::to_string(getpid());  // two processes of one program
  const auto teams_a = start_window(teams).first;
  const auto teams_b = start_window(teams).first;
  const auto browser = start_window("chromium").first;
  const auto shell = start_window("nautilus").first;
  const auto dock = start_window("panelapp", {"--type=dock"}).first;
  const auto desktop = start_window("desktopapp", {"--type=desktop"}).first;
  const auto hidden = start_window("hiddenapp", {"--unmapped"}).first;
  const auto popup = start_window("popupapp", {"--override"}).first;
  const auto anonymous = start_window("anonapp", {"--no-pid"}).first;

  const auto sessions = list_app_audio_sessions();
  const AppAudioSession* v = find_pid(sessions, vlc);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, (AppAudioSession{vlc, "vlc", "▶️", (dir_ / "vlc").string(), ""}));
  const AppAudioSession* b = find_pid(sessions, browser);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->icon, "🌐");
  EXPECT_EQ(b->role, "Browser");
  ASSERT_NE(find_pid(sessions, teams_a), nullptr);
  ASSERT_NE(find_pid(sessions, teams_b), nullptr);
  // Both Teams processes are listed, next to each other, in pid order.
  const auto pos_a = find_pid(sessions, std::min(teams_a, teams_b)) - sessions.data();
  const auto pos_b = find_pid(sessions, std::max(teams_a, teams_b)) - sessions.data();
  EXPECT_EQ(pos_b, pos_a + 1);
  for (auto gone : {shell, dock, desktop, hidden, popup, anonymous}) {
    EXPECT_EQ(find_pid(sessions, gone), nullptr) << gone;
  }
  EXPECT_TRUE(std::is_sorted(sessions.begin(), sessions.end(), [](const auto& x, const auto& y) {
    std::string lx = x.name, ly = y.name;
    std::transform(lx.begin(), lx.end(), lx.begin(), ::tolower);
    std::transform(ly.begin(), ly.end(), ly.begin(), ::tolower);
    return lx != ly ? lx < ly : x.pid < y.pid;
  }));
}

// A private X server: the client list set on its root cannot disturb the tests that share the runner's display.
TEST_F(DesktopLists, ManagedClientListDecidesWhenAWindowManagerKeepsOne) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb for a private X server";
  std::string number;
  auto server = start_private_server("", number);
  ASSERT_TRUE(server);
  const std::string display = ":" + number;

  const auto [listed_pid, listed_window] = start_window("managedapp", {"--display=" + display, "--unmapped"});
  const auto [stray_pid, stray_window] = start_window("strayapp", {"--display=" + display});
  ASSERT_NE(listed_window, 0u);
  ASSERT_NE(stray_window, 0u);
  const auto before = visible_window_owners(display);
  EXPECT_EQ(before, (std::set<std::uint32_t>{stray_pid}));  // no manager: the mapped top-level windows

  ASSERT_TRUE(testing::publish_client_list(display, listed_window));
  const auto managed = visible_window_owners(display);
  EXPECT_EQ(managed, (std::set<std::uint32_t>{listed_pid}));  // managed (a minimised window stays in the list)
  clients_.clear();
}

// The list keeps its connection between requests: an X server that went away and came back under the same name is
// read afresh, and one that is gone gives an empty list, not an error or an end of the process.
TEST_F(DesktopLists, AServerRestartedUnderTheSameNameIsReadAgain) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb for a private X server";
  std::string number;
  auto first = start_private_server("", number);
  ASSERT_TRUE(first);
  const std::string display = ":" + number;
  const auto before_pid = start_window("beforeapp", {"--display=" + display}).first;
  EXPECT_EQ(visible_window_owners(display), (std::set<std::uint32_t>{before_pid}));

  clients_.clear();
  first.reset();  // ends the server
  EXPECT_TRUE(visible_window_owners(display).empty());

  // A new server on the same number (it prints the number once it is ready; it refuses while the old one's lock
  // is still there).
  std::optional<ChildProcess> second;
  for (int attempt = 0; attempt < 50 && !second; ++attempt) {
    if (auto started = start_private_server(display, number)) {
      second.emplace(std::move(*started));
    } else {
      usleep(100'000);
    }
  }
  ASSERT_TRUE(second) << "no second server on " << display;
  const auto after_pid = start_window("afterapp", {"--display=" + display}).first;
  EXPECT_EQ(visible_window_owners(display), (std::set<std::uint32_t>{after_pid}));
  clients_.clear();
}

TEST_F(DesktopLists, RunningAppsListEachNameOnce) {
  const std::string name = "player" + std::to_string(getpid());  // not shared with tests running beside this one
  const auto first = start_window(name).first;
  const auto second = start_window(name).first;
  const auto apps = list_running_apps();
  const auto count = std::count_if(apps.begin(), apps.end(), [&](const RunningApp& a) { return a.name == name; });
  EXPECT_EQ(count, 1);
  auto it = std::find_if(apps.begin(), apps.end(), [&](const RunningApp& a) { return a.name == name; });
  ASSERT_NE(it, apps.end());
  EXPECT_THAT(it->pid, ::testing::AnyOf(first, second));
  EXPECT_TRUE(std::none_of(apps.begin(), apps.end(), [](const RunningApp& a) { return a.name == "Xvfb"; }));
}

TEST(ProcessSnapshot, ReadsNamesCommandLinesParentsAndTrees) {
  auto child = ChildProcess::start({"/usr/bin/timeout", "60", "/bin/sleep", "60"});
  ASSERT_TRUE(child);
  const auto parent = static_cast<std::uint32_t>(child->pid());
  std::vector<pid_t> grandchildren;
  for (int i = 0; i < 200 && grandchildren.empty(); ++i) {
    grandchildren = testing::children_of(child->pid());
    if (grandchildren.empty()) usleep(10'000);
  }
  ASSERT_EQ(grandchildren.size(), 1u);
  const auto sleeper = static_cast<std::uint32_t>(grandchildren.front());

  const auto snapshot = take_process_snapshot();
  std::map<std::uint32_t, ProcessInfo> by_pid;
  for (const auto& p : snapshot) by_pid[p.pid] = p;
  EXPECT_TRUE(
      std::is_sorted(snapshot.begin(), snapshot.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; }));
  ASSERT_TRUE(by_pid.count(sleeper));
  EXPECT_EQ(by_pid[sleeper].parent_pid, parent);
  EXPECT_EQ(by_pid[parent].name, "timeout");
  EXPECT_EQ(by_pid[parent].args, (std::vector<std::string>{"/usr/bin/timeout", "60", "/bin/sleep", "60"}));
  EXPECT_EQ(by_pid[parent].parent_pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_TRUE(std::none_of(snapshot.begin(), snapshot.end(), [](const auto& p) { return p.name == "kthreadd"; }));

  EXPECT_TRUE(is_in_process_tree(sleeper, parent));
  EXPECT_TRUE(is_in_process_tree(sleeper, static_cast<std::uint32_t>(getpid())));
  EXPECT_TRUE(is_in_process_tree(parent, parent));
  EXPECT_FALSE(is_in_process_tree(parent, sleeper));
  EXPECT_TRUE(process_exists(sleeper));
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(4'000'000'000u));
}

}  // namespace
}  // namespace voxantra
