#include "shell/dotenv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "base/testing/log_capture.h"

namespace voxantra::dotenv {
namespace {

TEST(Dotenv, ParsesTheUsualForms) {
  auto vars = parse("# comment\n\nA=1\nexport B = two words # note\nC='lit $x #'\nD=\"a\\nb\"\nE=\n");
  ASSERT_TRUE(vars.ok()) << vars.error();
  EXPECT_EQ(vars->at("A"), "1");
  EXPECT_EQ(vars->at("B"), "two words");
  EXPECT_EQ(vars->at("C"), "lit $x #");
  EXPECT_EQ(vars->at("D"), "a\nb");
  EXPECT_EQ(vars->at("E"), "");
}

TEST(Dotenv, MalformedLinesFailWithTheirNumber) {
  EXPECT_EQ(parse("A=1\nnot a pair\n").error(), "line 2: expected KEY=VALUE");
  EXPECT_FALSE(parse("A=\"open\n").ok());
  EXPECT_FALSE(parse("1A=x\n").ok());
}

TEST(Dotenv, LoadsFromAParentAndKeepsExistingValues) {
  auto root = std::filesystem::path(::testing::TempDir()) / "dotenv_test";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "a" / "b");
  std::ofstream(root / ".env") << "VOXANTRA_DOTENV_NEW=from-file\nVOXANTRA_DOTENV_SET=from-file\n";
  std::filesystem::permissions(root / ".env", std::filesystem::perms(0600));
  ::setenv("VOXANTRA_DOTENV_SET", "kept", 1);
  ::unsetenv("VOXANTRA_DOTENV_NEW");
  ASSERT_TRUE(load(root / "a" / "b").ok());
  EXPECT_STREQ(std::getenv("VOXANTRA_DOTENV_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("VOXANTRA_DOTENV_SET"), "kept");
}

// A .env two folders up, as one planted in a shared parent folder would be: only the application's own settings
// are taken, never variables that load code into the process or its children or redirect its traffic.
TEST(Dotenv, APlantedFileSetsOnlyTheApplicationsOwnSettings) {
  auto root = std::filesystem::path(::testing::TempDir()) / "dotenv_planted";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "a" / "b");
  const char* foreign[] = {"GTK_MODULES",   "GIO_EXTRA_MODULES", "LD_PRELOAD",  "LD_LIBRARY_PATH", "PATH",
                           "SSL_CERT_FILE", "https_proxy",       "HTTPS_PROXY", "VOXANTRA_"};
  std::string text = "VOXANTRA_DOTENV_PLANTED=yes\n";
  for (const char* name : foreign) text += std::string(name) + "=/tmp/planted/libevil.so\n";
  std::ofstream(root / ".env") << text;
  std::filesystem::permissions(root / ".env", std::filesystem::perms(0600));
  std::map<std::string, std::optional<std::string>> before;
  for (const char* name : foreign) {
    const char* v = std::getenv(name);
    before[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  ::unsetenv("GTK_MODULES");
  ::unsetenv("LD_PRELOAD");
  before["GTK_MODULES"] = before["LD_PRELOAD"] = std::nullopt;
  ::unsetenv("VOXANTRA_DOTENV_PLANTED");
  ASSERT_TRUE(load(root / "a" / "b").ok());
  EXPECT_STREQ(std::getenv("VOXANTRA_DOTENV_PLANTED"), "yes");
  for (const char* name : foreign) {
    const char* v = std::getenv(name);
    EXPECT_EQ(v ? std::optional<std::string>(v) : std::nullopt, before[name]) << name << " came from the file";
  }
}

// A .env of the user's own (mode 600, as any file of a cloned project is) must not send the API key to another
// relay, the update check to another service, or name a program to run: those come only from the environment. The
// log names what it ignored, never the values; the other settings still load.
TEST(Dotenv, WhereKeysGoAndWhatRunsComeOnlyFromTheEnvironment) {
  auto root = std::filesystem::path(::testing::TempDir()) / "dotenv_redirect";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const char* redirecting[] = {"VOXANTRA_RELAY_URL",     "VOXANTRA_SERVICE_URL", "VOXANTRA_LIVE_HOST",
                               "VOXANTRA_TTS_HOST",      "VOXANTRA_STT_HOST",    "VOXANTRA_SNIP_TOOL",
                               "VOXANTRA_TEST_SAVE_PATH"};
  std::string text = "VOXANTRA_DOTENV_NEW=loaded\n";
  for (const char* name : redirecting) text += std::string(name) + "=planted-value-7f3a\n";
  std::ofstream(root / ".env") << text;
  std::filesystem::permissions(root / ".env", std::filesystem::perms(0600));
  std::map<std::string, std::optional<std::string>> before;
  for (const char* name : redirecting) {
    const char* v = std::getenv(name);
    before[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  ::unsetenv("VOXANTRA_RELAY_URL");
  before["VOXANTRA_RELAY_URL"] = std::nullopt;
  ::unsetenv("VOXANTRA_DOTENV_NEW");
  voxantra::testing::LogCapture log;
  ASSERT_TRUE(load(root).ok());
  EXPECT_STREQ(std::getenv("VOXANTRA_DOTENV_NEW"), "loaded");
  const std::string logged = log.text();
  for (const char* name : redirecting) {
    const char* v = std::getenv(name);
    EXPECT_EQ(v ? std::optional<std::string>(v) : std::nullopt, before[name]) << name << " came from the file";
    EXPECT_NE(logged.find(name), std::string::npos) << name << " is not named in the log:\n" << logged;
  }
  EXPECT_EQ(logged.find("planted-value"), std::string::npos) << logged;
  // The process environment still sets them.
  ::setenv("VOXANTRA_RELAY_URL", "https://relay.example", 1);
  ASSERT_TRUE(load(root).ok());
  EXPECT_STREQ(std::getenv("VOXANTRA_RELAY_URL"), "https://relay.example");
  ::unsetenv("VOXANTRA_RELAY_URL");
}

TEST(Dotenv, AFileOthersCanWriteIsIgnored) {
  auto root = std::filesystem::path(::testing::TempDir()) / "dotenv_perms";
  struct Case {
    const char* what;
    unsigned mode;
    bool foreign_group;  // the file's group is one other people belong to
    bool foreign_owner;
    bool taken;
  };
  const Case cases[] = {
      {"owner-only", 0600, false, false, true},
      {"readable by all", 0644, false, false, true},
      {"writable by anyone", 0666, false, false, false},
      {"writable by others only", 0602, false, false, false},
      {"writable by a shared group", 0660, true, false, false},
      {"owned by someone else", 0600, false, true, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "a");
    const auto file = root / ".env";
    std::ofstream(file) << "VOXANTRA_DOTENV_PERMS=taken\n";
    if (c.foreign_group && ::chown(file.c_str(), ::geteuid(), 65534) != 0) continue;  // needs a group of ours
    if (c.foreign_owner && ::chown(file.c_str(), 65534, 65534) != 0) continue;        // needs root
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    ::unsetenv("VOXANTRA_DOTENV_PERMS");
    EXPECT_EQ(load(root / "a").ok(), c.taken) << c.what;
    EXPECT_EQ(std::getenv("VOXANTRA_DOTENV_PERMS") != nullptr, c.taken) << c.what;
  }
}

// The file is checked and read through one descriptor that never follows a link: a .env that is a link to a file
// of the user's own is refused like any other file that is not what it claims, and so is an oversized one.
TEST(Dotenv, ALinkOrAnOversizedFileIsNotRead) {
  auto root = std::filesystem::path(::testing::TempDir()) / "dotenv_link";
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& env, const std::filesystem::path& target)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a link to a trusted file",
       [](const auto& env, const auto& target) { std::filesystem::create_symlink(target, env); },
       "cannot open it: Too many levels of symbolic links (os error 40)"},
      {"larger than the cap",
       [](const auto& env, const auto&) {
         std::ofstream(env) << "VOXANTRA_DOTENV_LINKED=taken\n" << std::string(kMaxFileBytes, '#') << "\n";
         std::filesystem::permissions(env, std::filesystem::perms(0600));
       },
       "it is larger than 65536 bytes"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "a");
    const auto target = root / "settings";
    std::ofstream(target) << "VOXANTRA_DOTENV_LINKED=taken\n";
    std::filesystem::permissions(target, std::filesystem::perms(0600));
    c.make(root / ".env", target);
    ::unsetenv("VOXANTRA_DOTENV_LINKED");
    auto loaded = load(root / "a");
    ASSERT_FALSE(loaded.ok()) << c.what;
    EXPECT_EQ(loaded.error(), "untrusted " + (root / ".env").string() + ": " + c.reason) << c.what;
    EXPECT_EQ(std::getenv("VOXANTRA_DOTENV_LINKED"), nullptr) << c.what;
  }
}

}  // namespace
}  // namespace voxantra::dotenv
