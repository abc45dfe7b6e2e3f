// The profile's lock (flock on a file in the web data folder, released by the kernel with the process) and its
// unique application name (a GApplication registered on the session bus, through which a later start activates the
// first copy). The lock decides; the name only carries the request to raise the window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"
#include "host/profile_instance.h"

namespace voxantra {
namespace {

class GioProfileHold final : public ProfileHold {
 public:
  ~GioProfileHold() override {
    if (app_) g_object_unref(app_);
    if (fd_ >= 0) ::close(fd_);
  }

  int fd_ = -1;
  GApplication* app_ = nullptr;
  std::function<void()> raise_;
};

void on_activate(GApplication*, gpointer hold) {
  VOX_LOG_INFO(logging::target::kApp, "[HOST] Another start on this profile: raising the window");
  auto& raise = static_cast<GioProfileHold*>(hold)->raise_;
  if (raise) raise();
}

std::filesystem::path resolved(const std::filesystem::path& dir) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
  return ec ? dir.lexically_normal() : canonical;
}

}  // namespace

std::string profile_application_id(const std::filesystem::path& data_dir) {
  // FNV-1a: stable across builds, so an older and a newer copy agree on the name.
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : resolved(data_dir).string()) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
  return std::string("com.voxantra.kyvelmora.profile_") + hex;
}

namespace {

// The profile's lock: taken (true), held by another copy (false), or not usable here (none).
std::optional<bool> take_lock(int fd) {
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return std::nullopt;
}

// Registers the profile's name; a copy of its own without a session bus (never remote).
GApplication* register_name(const std::string& id, bool& registered) {
  GApplication* app = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* raw = nullptr;
  registered = g_application_register(app, nullptr, &raw);
  if (raw) {
    VOX_LOG_WARN(logging::target::kApp, "[HOST] The profile's application name is not registered: {}",
                 raw->message ? raw->message : "");
    g_error_free(raw);
  }
  return app;
}

}  // namespace

ProfileClaim claim_profile(const std::filesystem::path& data_dir, std::function<void()> raise) {
  auto hold = std::make_unique<GioProfileHold>();
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  const std::filesystem::path lock_path = data_dir / kProfileLockFile;
  hold->fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  std::optional<bool> locked = take_lock(hold->fd_);
  // A folder that takes no lock still starts: the lock guards the folder, it does not gate the program.
  if (!locked) VOX_LOG_WARN(logging::target::kApp, "[HOST] Cannot lock the profile {}", lock_path.string());

  const std::string id = profile_application_id(data_dir);
  bool registered = false;
  GApplication* app = register_name(id, registered);
  bool asked = false;
  if (locked == false) {
    if (registered && g_application_get_is_remote(app)) {
      g_application_activate(app);
      if (GDBusConnection* bus = g_application_get_dbus_connection(app)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      }
      asked = true;
    }
    // A copy on its way out (a restart, an update starting its successor) lets go of the profile shortly.
    const auto until = std::chrono::steady_clock::now() + kProfileHandoverLimit;
    while (locked == false && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      locked = take_lock(hold->fd_);
    }
    if (locked == false) {
      g_object_unref(app);
      ProfileClaim claim;
      if (asked) {
        claim.kind = ProfileClaim::Kind::RaisedTheFirst;
        claim.message = "Voxantra is already running with this profile; its window was brought to the front.";
      } else {
        claim.kind = ProfileClaim::Kind::HeldByAnother;
        claim.message = "Voxantra is already running with this profile (" + lock_path.string() +
                        " is held by another copy that this desktop session cannot reach); close that copy first.";
      }
      return claim;
    }
    if (asked) {
      // The copy that answered has ended: the name is free for this one now.
      g_object_unref(app);
      app = register_name(id, registered);
    }
  }
  if (registered && g_application_get_is_remote(app)) {
    VOX_LOG_WARN(logging::target::kApp, "[HOST] Another copy still holds the profile's application name");
  }
  hold->raise_ = std::move(raise);
  g_signal_connect(app, "activate", G_CALLBACK(&on_activate), hold.get());
  hold->app_ = app;
  ProfileClaim claim;
  claim.hold = std::move(hold);
  return claim;
}

}  // namespace voxantra
