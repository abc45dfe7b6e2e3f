// One copy per profile, as the claims of one process see it: the second claim on a folder finds it held (no other
// copy answers on the bus here, so it cannot raise one and says so), other folders are free, a released folder can
// be claimed again, and a copy that ends while a later start waits hands the profile over.
#include "host/profile_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace voxantra {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("voxantra-profile-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  return dir;  // the claim creates it
}

TEST(ProfileInstance, OneCopyPerDataFolder) {
  const fs::path one = fresh_dir("one");
  const fs::path two = fresh_dir("two");
  using Kind = ProfileClaim::Kind;

  ProfileClaim first = claim_profile(one, [] {});
  ASSERT_EQ(first.kind, Kind::First);
  ASSERT_NE(first.hold, nullptr);
  EXPECT_TRUE(fs::exists(one / kProfileLockFile));

  ProfileClaim again = claim_profile(one, [] {});
  EXPECT_EQ(again.kind, Kind::HeldByAnother);
  EXPECT_EQ(again.hold, nullptr);
  EXPECT_NE(again.message.find("already running with this profile"), std::string::npos) << again.message;
  EXPECT_NE(again.message.find((one / kProfileLockFile).string()), std::string::npos) << again.message;

  ProfileClaim other = claim_profile(two, [] {});
  EXPECT_EQ(other.kind, Kind::First);

  first.hold.reset();
  ProfileClaim after = claim_profile(one, [] {});
  EXPECT_EQ(after.kind, Kind::First) << after.message;

  after.hold.reset();
  other.hold.reset();
  fs::remove_all(one);
  fs::remove_all(two);
}

// A restart or an update starts the next copy while the last one is still ending: the next one waits for it.
TEST(ProfileInstance, ALaterStartTakesOverFromACopyThatIsEnding) {
  const fs::path dir = fresh_dir("handover");
  ProfileClaim ending = claim_profile(dir, [] {});
  ASSERT_EQ(ending.kind, ProfileClaim::Kind::First);
  std::thread ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the handover limit
    ending.hold.reset();
  });
  ProfileClaim next = claim_profile(dir, [] {});
  ends.join();
  EXPECT_EQ(next.kind, ProfileClaim::Kind::First) << next.message;
  next.hold.reset();
  fs::remove_all(dir);
}

TEST(ProfileInstance, TheBusNameIsValidAndFollowsTheFolder) {
  const std::string id = profile_application_id("/home/a/.local/share/Voxantra/webview");
  EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
  EXPECT_EQ(profile_application_id("/home/a/.local/share/Voxantra/./webview"), id);
  EXPECT_NE(profile_application_id("/home/b/.local/share/Voxantra/webview"), id);
}

}  // namespace
}  // namespace voxantra
