// Installing a verified update: the running AppImage is replaced and the new one started, then the application
// ends by itself. The install runs in a forked child of the test, which the exit ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "account/account_test_support.h"
#include "account/sha256_stream.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string digest_of(const std::string& bytes) {
  Sha256Stream h;
  h.update(bytes);
  return h.finish_hex();
}

class Install : public testing::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // The process id in the name keeps test processes running at the same time apart, and the
    // removal clears what an earlier run with the same id may have left.
    folder = fs::path(::testing::TempDir()) / ("vox-install-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    ::setenv("VOX_UPDATE_RECORD", (folder / "record").c_str(), 1);
  }
  // Both variables belong to the whole process, so they are unset here; otherwise a later test
  // without an AppImage would still find one.
  void TearDown() override {
    ::unsetenv("VOX_UPDATE_RECORD");
    ::unsetenv("APPIMAGE");
    fs::remove_all(folder);
    fs::remove_all(updates_dir);
  }

  // Offers and downloads the fake application; answers the verified file's path.
  std::string download_fake_app() {
    // The digest in the manifest is taken from the same bytes that the fake service hands out, so
    // the download passes its check and the tests reach the install step.
    const std::string app_bytes = read_all(VOX_FAKE_UPDATE_APP);
    const std::string manifest = R"({"version":"9","platforms":{"linux-x86_64":{"url":")" + service.base_url() +
                                 R"(/v9.AppImage","sha256":")" + digest_of(app_bytes) + R"("}}})";
    service.queue("GET", "/download/voxantra/latest.json", HttpReply::json(200, manifest));
    service.queue("GET", "/v9.AppImage", HttpReply::text(200, app_bytes, "application/octet-stream"));
    Reply offer = invoke("check_for_update");
    EXPECT_TRUE(offer.ok());
    json::Value a = json::object();
    // The expectations here do not stop the function, so a failed step is carried on as a null
    // value or an empty string; the callers assert on the returned path before they go on.
    a.add("info", offer.ok() ? offer.value() : json::Value());
    Reply path = invoke("download_update", std::move(a));
    EXPECT_TRUE(path.ok()) << (path.ok() ? "" : path.error());
    return path.ok() ? path.value().as_string() : std::string();
  }

  // In a forked child: install, then wait for the exit thread to end the process.
  void install_and_wait(const std::string& path) {
    json::Value a = json::object();
    a.add("installerPath", path);
    // The answer goes to stderr because EXPECT_EXIT matches its pattern against the child's
    // stderr; a successful install prints "answered null".
    invoke_handler(app, Invocation{"install_update", std::move(a), false}, [](Reply r) {
      std::fprintf(stderr, "answered %s\n", r.ok() ? json::write_compact(r.value()).c_str() : r.error().c_str());
    });
    // The child must be ended by the exit thread during this sleep. If that thread never ends it,
    // code 3 makes ExitedWithCode(0) fail instead of letting the child pass as finished.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::exit(3);
  }

  // The started program runs apart from the child and may write its record after the child has
  // ended, so this waits up to 500 x 20 ms = 10 s. If no record appears, the result is an empty
  // string and the comparison fails.
  std::string record() {
    const fs::path p = folder / "record";
    for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return read_all(p);
  }

  fs::path folder;
};

TEST_F(Install, ReplacesTheRunningAppImageStartsItAndEnds) {
  const std::string verified = download_fake_app();
  ASSERT_FALSE(verified.empty());
  const fs::path appimage = folder / "Voxantra.AppImage";
  { std::ofstream(appimage) << "old build"; }
  // This descriptor keeps the old file's data reachable after its name has been given to the new
  // file, which lets the test tell a rename from a rewrite in place.
  const int old_fd = ::open(appimage.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_fd, 0);
  ::setenv("APPIMAGE", appimage.c_str(), 1);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EXIT(install_and_wait(verified), ::testing::ExitedWithCode(0), "answered null");
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound lies 50 ms under kInstallExitDelay (1200 ms): an exit that does not wait for
  // the delay fails here.
  EXPECT_GE(took, std::chrono::milliseconds(1150));
  EXPECT_LT(took, std::chrono::seconds(20));  // a guard, not a measurement

  // The record shows what spawn_detached promises: no arguments after the program name, a session
  // of its own and no descriptors above 2.
  EXPECT_EQ(record(), "args=0\nown_session=1\nfds=0,1,2\n");
  EXPECT_EQ(read_all(appimage), read_all(VOX_FAKE_UPDATE_APP));
  struct stat st {};
  ASSERT_EQ(::stat(appimage.c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0755
  // whatever the umask is.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  char old[16] = {};
  // "old build" is 9 bytes long, so a read of up to 16 returns 9, and the zeroed rest of the
  // buffer ends the string.
  EXPECT_EQ(::pread(old_fd, old, sizeof old, 0), 9);
  EXPECT_EQ(std::string(old), "old build");
  ::close(old_fd);
  std::size_t leftovers = 0;
  // The temporary copy has a name starting with a dot; after a successful rename no such entry may
  // remain beside the AppImage.
  for (auto& e : fs::directory_iterator(folder)) leftovers += e.path().filename().string().starts_with(".") ? 1 : 0;
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(Install, WithoutAnAppImageTheVerifiedFileItselfStarts) {
  const std::string verified = download_fake_app();
  ASSERT_FALSE(verified.empty());
  EXPECT_EXIT(install_and_wait(verified), ::testing::ExitedWithCode(0), "answered null");
  EXPECT_EQ(record(), "args=0\nown_session=1\nfds=0,1,2\n");
}

TEST_F(Install, AnUpdatesFolderWhoseNameIsNotUtf8StillInstalls) {
  AccountSettings s = settings();
  s.updates_dir = (folder / "caf\xE9").string();
  install(std::move(s));
  const std::string verified = download_fake_app();
  ASSERT_EQ(verified.rfind("file:///", 0), 0u) << verified;
  EXPECT_EXIT(install_and_wait(verified), ::testing::ExitedWithCode(0), "answered null");
  EXPECT_EQ(record(), "args=0\nown_session=1\nfds=0,1,2\n");
}

// Both targets fail when the temporary copy is created, before any rename or start. The command is
// invoked in the test process itself, without a fork, because it must answer an error and leave
// the process running.
TEST_F(Install, AnAppImageFolderThatCannotBeWrittenKeepsTheAppRunning) {
  const std::string verified = download_fake_app();
  ASSERT_FALSE(verified.empty());
  const fs::path locked = folder / "locked";
  fs::create_directories(locked);
  { std::ofstream(locked / "Voxantra.AppImage") << "old build"; }
  // Without the write permission no new file can be created in the folder, while the AppImage in
  // it can still be read afterwards.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  std::vector<fs::path> targets = {folder / "gone" / "Voxantra.AppImage"};
  if (::geteuid() != 0) targets.push_back(locked / "Voxantra.AppImage");  // root writes there anyway
  for (const auto& target : targets) {
    ::setenv("APPIMAGE", target.c_str(), 1);
    json::Value a = json::object();
    a.add("installerPath", verified);
    const std::string answer = invoke_text("install_update", std::move(a));
    EXPECT_EQ(answer.rfind("error: Failed to start installer: cannot write beside ", 0), 0u) << answer;
  }
  // The permission comes back before TearDown, which could not delete the file inside a folder
  // without write access.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(read_all(locked / "Voxantra.AppImage"), "old build");
  EXPECT_FALSE(fs::exists(folder / "record"));
}

}  // namespace
}  // namespace voxantra
