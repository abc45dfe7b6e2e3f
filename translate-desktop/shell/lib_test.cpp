/*
 * Exercises the shell's start-up helpers. Calls that end the process run as death tests, in a
 * child process whose exit code and stderr are checked. The others run in the test process and are
 * judged by what they leave behind: a flag set on a large stack, folders on disk, a count of
 * watchdog passes. The folder test changes process-wide environment variables, so its steps depend
 * on their order.
 */
#include "shell/lib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace voxantra {
namespace {

namespace fs = std::filesystem;

TEST(LibDeathTest, RestartAppExitsZero) { EXPECT_EXIT(restart_app(), testing::ExitedWithCode(0), ""); }

TEST(LibDeathTest, FailingContextBuilderExits101) {
  // The pattern is matched against the child's stderr, so the builder's error text must be printed
  // before the process exits with 101.
  EXPECT_EXIT(run_context_builder([] { return Status<std::string>(make_err(std::string("no window table"))); }),
              testing::ExitedWithCode(101), "no window table");
}

TEST(Lib, ContextBuilderRunsOnABigStack) {
  bool ran = false;
  run_context_builder([&] {
    volatile char big[6 * 1024 * 1024];  // would overflow the default 8 MiB main stack only barely; a 2 MiB one at once
    // Writing the first and last byte touches both ends of the 6 MiB array; volatile keeps the
    // compiler from dropping the writes.
    big[0] = 1;
    big[sizeof big - 1] = 1;
    ran = big[0] == 1;
    return Status<std::string>(ok_unit());
  });
  EXPECT_TRUE(ran);
}

TEST(Lib, EnsureLogDirFollowsAppDataThenXdgThenTemp) {
  auto root = fs::path(testing::TempDir()) / "ensure_log_dir";
  // Folders left by an earlier run would satisfy the checks below without any call having made
  // them.
  fs::remove_all(root);
  const char* saved_appdata = std::getenv("APPDATA");
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied because a later setenv may invalidate the pointer getenv returned.
  std::string keep_appdata = saved_appdata ? saved_appdata : "";
  std::string keep_xdg = saved_xdg ? saved_xdg : "";

  ::setenv("APPDATA", (root / "appdata").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  ensure_log_dir();
  EXPECT_TRUE(fs::is_directory(root / "appdata" / "ky-velmora"));
  EXPECT_FALSE(fs::exists(root / "xdg" / "ky-velmora"));

  ::setenv("APPDATA", "\xFF\xFE", 1);  // not valid Unicode: the next variable is tried
  ensure_log_dir();
  EXPECT_TRUE(fs::is_directory(root / "xdg" / "ky-velmora"));

  ::unsetenv("APPDATA");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  fs::create_directories(root / "tmp");
  ensure_log_dir();
  EXPECT_TRUE(fs::is_directory(root / "tmp" / "ky-velmora"));
  EXPECT_FALSE(fs::exists(root / "tmp" / "ky-velmora" / "voxantra.log"));  // only the folder

  if (saved_appdata) ::setenv("APPDATA", keep_appdata.c_str(), 1);
  if (saved_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  ::unsetenv("TMPDIR");
}

TEST(Lib, WatchdogStartsAndStopsOnce) {
  auto state = TranslateState::create(AppConfig{}, std::nullopt);
  std::atomic<int> passes{0};
  auto handle = start_state_sync(std::make_shared<NullEmitter>(), state,
                                 [&](TranslateState&, EventEmitter&) { passes.fetch_add(1); });
  while (passes.load() == 0) std::this_thread::yield();
  stop_state_sync(*handle);
  // The first stop has joined the thread, so this count is final and the comparison below cannot
  // race with a pass.
  int after = passes.load();
  stop_state_sync(*handle);  // second call returns at once
  EXPECT_EQ(passes.load(), after);
}

}  // namespace
}  // namespace voxantra
