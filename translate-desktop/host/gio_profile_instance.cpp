// The profile's lock (flock on a file in the web data folder, released by the kernel with the process) and its
// unique application name (a GApplication registered on the session bus, through which a later start activates the
// first copy). The lock decides; the name only carries the request to raise the window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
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

ProfileClaim claim_profile(const std::filesystem::path& data_dir, std::function<void()> raise) {
  auto hold = std::make_unique<GioProfileHold>();
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  const std::filesystem::path lock_path = data_dir / kProfileLockFile;
  hold->fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  bool held_elsewhere = false;
  if (hold->fd_ < 0) {
    // A folder that takes no lock file still starts: the lock guards the folder, it does not gate the program.
    VOX_LOG_WARN(logging::target::kApp, "[HOST] Cannot open the profile lock {}: {}", lock_path.string(),
                 std::strerror(errno));
  } else if (::flock(hold->fd_, LOCK_EX | LOCK_NB) != 0) {
    held_elsewhere = errno == EWOULDBLOCK;
    if (!held_elsewhere) {
      VOX_LOG_WARN(logging::target::kApp, "[HOST] Cannot lock the profile {}: {}", lock_path.string(),
                   std::strerror(errno));
    }
  }

  const std::string id = profile_application_id(data_dir);
  GApplication* app = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* raw = nullptr;
  // Without a session bus this registers as a copy of its own (never remote).
  const bool registered = g_application_register(app, nullptr, &raw);
  std::string failure = raw && raw->message ? raw->message : "";
  if (raw) g_error_free(raw);

  ProfileClaim claim;
  if (registered && g_application_get_is_remote(app)) {
    g_application_activate(app);
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(app);
    claim.kind = ProfileClaim::Kind::RaisedTheFirst;
    claim.message = "Voxantra is already running with this profile; its window was brought to the front.";
    return claim;
  }
  if (held_elsewhere) {
    g_object_unref(app);
    claim.kind = ProfileClaim::Kind::HeldByAnother;
    claim.message = "Voxantra is already running with this profile (" + lock_path.string() +
                    " is held by another copy that this desktop session cannot reach); close that copy first.";
    return claim;
  }
  if (!registered) {
    VOX_LOG_WARN(logging::target::kApp, "[HOST] The profile's application name is not registered: {}", failure);
  }
  hold->raise_ = std::move(raise);
  g_signal_connect(app, "activate", G_CALLBACK(&on_activate), hold.get());
  hold->app_ = app;
  claim.hold = std::move(hold);
  return claim;
}

}  // namespace voxantra
