// The profile's lock (flock on a file in the web data folder, released by the kernel with the process) and its
// unique application name (a GApplication registered on the session bus, through which a later start activates the
// first copy). The lock decides; the name only carries the request to raise the window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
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

// Whether a connection other than this process's own owns `id` on the bus now.
bool owned_elsewhere(GDBusConnection* bus, const std::string& id, std::chrono::milliseconds limit) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(std::max<std::int64_t>(limit.count(), 1)), nullptr, nullptr);
  if (!reply) return false;  // nobody owns it (or the bus did not say)
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  const bool elsewhere = std::string_view(owner) != std::string_view(g_dbus_connection_get_unique_name(bus));
  g_variant_unref(reply);
  return elsewhere;
}

// The name for the copy that holds the profile. Another process may still own it for a moment: a copy that ended
// (the kernel let go of its lock before the bus saw it leave), or a later start of an older build that took the name
// before it found the profile locked. The copy waits for the name until `until`, then takes it.
GApplication* take_name(const std::string& id, bool& registered, std::chrono::steady_clock::time_point until) {
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !owned_elsewhere(bus, id, left)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_object_unref(bus);
  }
  return register_name(id, registered);
}

// The object path under which a registered application answers on the bus.
std::string object_path_of(const std::string& id) {
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

enum class Handover {
  Raised,  // the copy holding the profile answered: its window comes to the front
  Free,    // it let go of the profile (it was ending): the lock is ours now
  Held,    // neither before the limit
};

struct RaiseCall {
  bool running = false;
  bool answered = false;
};

void on_raise_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<RaiseCall*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  call->answered = reply != nullptr;
  call->running = false;
  if (reply) g_variant_unref(reply);
}

// Asks the copy that holds the profile to raise its window and waits for its answer, or for the profile to be free
// (a copy on its way out answers nothing and lets go), until the handover limit. The copy may not have taken its
// name yet (it starts as this one does): the request is made again while nobody owns the name.
Handover ask_holder(const std::string& id, int lock_fd) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (raw) g_error_free(raw);
  const std::string path = object_path_of(id);
  const auto until = std::chrono::steady_clock::now() + kProfileHandoverLimit;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  RaiseCall call;
  Handover outcome = Handover::Held;
  for (;;) {
    if (call.answered) {
      outcome = Handover::Raised;
      break;
    }
    if (take_lock(lock_fd) != false) {
      outcome = Handover::Free;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (bus && !call.running) {
      call.running = true;
      g_dbus_connection_call(bus, id.c_str(), path.c_str(), "org.gtk.Application", "Activate",
                             g_variant_new("(a{sv})", nullptr), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                             static_cast<int>(left.count()), cancellable, on_raise_answer, &call);
    }
    // Looks at the lock again now and then while the answer is awaited.
    GSource* tick = g_timeout_source_new(50);
    g_source_set_callback(
        tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  // A request still out is given up; its answer (the cancel) comes through this context before `call` goes.
  g_cancellable_cancel(cancellable);
  while (call.running) g_main_context_iteration(context, TRUE);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (bus) g_object_unref(bus);
  return outcome;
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
  if (locked == false) {
    const Handover handover = ask_holder(id, hold->fd_);
    if (handover != Handover::Free) {
      ProfileClaim claim;
      if (handover == Handover::Raised) {
        claim.kind = ProfileClaim::Kind::RaisedTheFirst;
        claim.message = "Voxantra is already running with this profile; its window was brought to the front.";
      } else {
        claim.kind = ProfileClaim::Kind::HeldByAnother;
        claim.message = "Voxantra is already running with this profile (" + lock_path.string() +
                        " is held by another copy that this desktop session cannot reach); close that copy first.";
      }
      return claim;
    }
  }
  // Only the copy that holds the profile takes its name, so a start that lost the race for the lock never leaves the
  // winner without it.
  bool registered = false;
  GApplication* app = take_name(id, registered, std::chrono::steady_clock::now() + kProfileHandoverLimit);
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
