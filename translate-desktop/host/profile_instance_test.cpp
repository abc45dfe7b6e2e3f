// One copy per profile, as the claims of one process see it: the second claim on a folder finds it held (no other
// copy answers on the bus here, so it cannot raise one and says so), other folders are free, a released folder can
// be claimed again, and a copy that ends while a later start waits hands the profile over.
#include "host/profile_instance.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/testing/thread_watch.h"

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

// A copy that holds a profile, as a running application does: its claim made on a thread of its own whose main loop
// answers the bus, until `end` (or `guard` passes).
class RunningCopy {
 public:
  RunningCopy(const fs::path& dir, std::chrono::milliseconds guard) {
    thread_ = std::thread([this, dir, guard] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      ProfileClaim claim = claim_profile(dir, [this] { raised_ = true; });
      kind_ = claim.kind;
      loop_ = g_main_loop_new(context, FALSE);
      GSource* timeout = g_timeout_source_new(static_cast<guint>(guard.count()));
      g_source_set_callback(
          timeout,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_, nullptr);
      g_source_attach(timeout, context);
      g_source_unref(timeout);
      claimed_ = true;
      g_main_loop_run(loop_);
      claim.hold.reset();
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    while (!claimed_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~RunningCopy() {
    end();
    thread_.join();
  }
  void end() {
    g_main_context_invoke(
        g_main_loop_get_context(loop_),
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  ProfileClaim::Kind kind() const { return kind_; }
  bool raised() const { return raised_; }

 private:
  std::atomic<bool> claimed_{false};
  std::atomic<bool> raised_{false};
  ProfileClaim::Kind kind_ = ProfileClaim::Kind::HeldByAnother;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

bool session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// A later start asks the running copy to raise its window and ends at its answer. The running copy ends by itself
// well inside the handover limit unless the later start has ended first: a start that waited out the limit would
// find the profile free and stay.
TEST(ProfileInstance, ALaterStartEndsAsSoonAsTheFirstHasAnswered) {
  if (!session_bus()) GTEST_SKIP() << "needs the session bus of scripts/services.sh";
  const fs::path dir = fresh_dir("answered");
  RunningCopy first(dir, std::chrono::duration_cast<std::chrono::milliseconds>(kProfileHandoverLimit) / 2);
  ASSERT_EQ(first.kind(), ProfileClaim::Kind::First);
  ProfileClaim later = claim_profile(dir, [] {});
  first.end();
  EXPECT_EQ(later.kind, ProfileClaim::Kind::RaisedTheFirst) << later.message;
  EXPECT_TRUE(first.raised());
  later.hold.reset();
  fs::remove_all(dir);
}

// Whether some process of ours holds a flock on `file` (the kernel's list of locks, so nothing is taken to look).
bool flock_held(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  // "1: FLOCK  ADVISORY  WRITE 4711 00:2a:1234 0 EOF": the holder's process and the file's device and inode.
  const std::string pid = std::to_string(::getpid());
  std::string inode = ":";
  inode.append(std::to_string(st.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, holder, where;
    fields >> number >> kind >> advisory >> mode >> holder >> where;
    if (kind == "FLOCK" && holder == pid && where.ends_with(inode)) {
      return true;
    }
  }
  return false;
}

// Two starts at the same moment: the one that lost the race for the lock took the profile's name first (as a start
// of an older build did) and gives it up as it ends. The copy that holds the lock still ends up with the name, so a
// later start can raise it.
TEST(ProfileInstance, TheCopyThatHoldsTheLockEndsUpWithTheName) {
  if (!session_bus()) GTEST_SKIP() << "needs the session bus of scripts/services.sh";
  const fs::path dir = fresh_dir("race");
  const std::string id = profile_application_id(dir);
  GDBusConnection* loser = g_dbus_connection_new_for_address_sync(
      std::getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(loser, nullptr);
  const auto name_call = [&](const char* method) {
    GVariant* reply = g_dbus_connection_call_sync(
        loser, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        std::string_view(method) == "RequestName" ? g_variant_new("(su)", id.c_str(), 4u)
                                                  : g_variant_new("(s)", id.c_str()),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    guint32 code = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &code);
      g_variant_unref(reply);
    }
    return code;
  };
  ASSERT_EQ(name_call("RequestName"), 1u);  // the primary owner
  std::thread lets_go([&] {
    // Once the winner holds the lock, the loser has found the profile locked and ends.
    ASSERT_TRUE(voxantra::testing::wait_until([&] { return flock_held(dir / kProfileLockFile); }));
    EXPECT_EQ(name_call("ReleaseName"), 1u);
  });
  {
    RunningCopy first(dir, std::chrono::seconds(60));
    lets_go.join();
    ASSERT_EQ(first.kind(), ProfileClaim::Kind::First);
    ProfileClaim later = claim_profile(dir, [] {});
    EXPECT_EQ(later.kind, ProfileClaim::Kind::RaisedTheFirst) << later.message;
    EXPECT_TRUE(first.raised());
  }
  g_dbus_connection_close_sync(loser, nullptr, nullptr);
  g_object_unref(loser);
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
