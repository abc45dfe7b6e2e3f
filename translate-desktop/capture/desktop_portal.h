#pragma once
// The desktop's portal (org.freedesktop.portal.Desktop on the session bus) as its callers need it: a connection of
// our own, a method that answers through a Request object, the wait for its Response, and the file it names. GIO
// stays inside the portal's backend files, which are the only ones to include this header.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace voxantra::portal {

inline constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
inline constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// A plain call the portal answers at once (a probe, OpenPipeWireRemote, Close): the bus's own time limit.
inline constexpr int kCallTimeoutMs = 5'000;

struct GErrorText {
  GError* error = nullptr;
  GErrorText() = default;
  GErrorText(const GErrorText&) = delete;
  GErrorText& operator=(const GErrorText&) = delete;
  ~GErrorText() { g_clear_error(&error); }
  std::string text() const { return error ? error->message : "unknown D-Bus error"; }
};

struct ConnectionDeleter {
  void operator()(GDBusConnection* c) const;
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// The session bus address: DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus when it exists. Never
// starts a bus.
std::optional<std::string> session_bus_address();

// A connection of our own rather than the process's shared one: its signals reach only the thread-default context
// of the caller, and closing it leaves nothing behind.
Result<Connection, std::string> connect_session_bus();

bool name_has_owner(GDBusConnection* bus, const char* name);

// A token for handle_token and session_handle_token, unique in this process.
std::string next_token();

// Ends a wait from another thread: the waiting thread's context is woken and the wait gives up.
class WaitAbort {
 public:
  void abort();
  bool aborted() const { return aborted_.load(); }
  // The waiting thread registers its context for the time of a wait.
  void attach(GMainContext* context);
  void detach();

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  GMainContext* context_ = nullptr;
};

struct Response {
  enum class Outcome { Answered, TimedOut, Aborted };
  Outcome outcome = Outcome::Answered;
  std::uint32_t code = 2;  // 0 done, 1 the person declined, 2 ended otherwise
  Variant results;         // a{sv}; empty unless answered
};

// Calls `method` of `interface` on the portal object with `args(token)` (the caller puts the token into the options
// as handle_token) and waits for the Response of its Request, listening before the call so no answer is missed.
// `deadline` none: no limit (the desktop may be asking the person). At the deadline or on `abort` the request is
// closed; `abort` wakes the wait when the caller has attached `context` to it. An error: the call itself failed (no
// portal, no such interface).
Result<Response, std::string> call_and_wait(GMainContext* context, GDBusConnection* bus, const char* interface,
                                            const char* method,
                                            const std::function<GVariant*(const std::string& token)>& args,
                                            std::optional<std::chrono::steady_clock::time_point> deadline,
                                            WaitAbort* abort = nullptr);

// The file a portal names by URI: a regular local file, read whole. `too_large` when it exceeds `max_bytes`.
struct PortalFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
  bool too_large = false;
  std::string problem;  // why nothing was read; empty when the file was read
};
PortalFile read_portal_file(const std::string& uri, std::size_t max_bytes);

// Runs `work` with a fresh context as this thread's default, so the portal's signals are dispatched there only.
template <class F>
auto with_own_context(F&& work) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto result = work(context);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}

}  // namespace voxantra::portal
