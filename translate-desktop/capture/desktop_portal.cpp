/*
 * Talks to the desktop portal over the session bus and turns its answers, which arrive as signals,
 * into blocking calls. connect_session_bus opens the connection; call_and_wait subscribes to the
 * Response signal, makes the method call and runs the caller's main context until an answer, the
 * deadline or an abort. read_portal_file loads a file that the portal named by URI. GDBus delivers
 * signals to the context that was the thread's default at subscription, so the context passed in
 * must be that one, or the answer never reaches the loop.
 */
#include "capture/desktop_portal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace voxantra::portal {
namespace {

// The request object the portal will create for our token: /org/freedesktop/portal/desktop/request/SENDER/TOKEN,
// SENDER being our unique name without its ':' and with '.' as '_'. Knowing it before the call lets us listen
// before the portal can answer.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  // For example, ":1.42" becomes "1_42", since an object path allows neither ':' nor '.'.
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kObjectPath) + "/request/" + sender + "/" + token;
}

// Lives on the stack of call_and_wait. Once done is set, results holds a reference that
// call_and_wait must hand on or release.
struct Answer {
  bool done = false;
  guint32 code = 2;
  GVariant* results = nullptr;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  // Only the first well-formed answer counts; taking a second would overwrite results and leak the
  // first reference.
  if (answer->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  g_variant_get(parameters, "(u@a{sv})", &answer->code, &answer->results);
  answer->done = true;
}

gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  // Fires once. call_and_wait holds its own reference to the source, so destroying it again there
  // does no harm.
  return G_SOURCE_REMOVE;
}

}  // namespace

// Closing suits a private connection like the one connect_session_bus makes; on a shared one it
// would cut off the other users.
void ConnectionDeleter::operator()(GDBusConnection* c) const {
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

std::optional<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      // Characters with a meaning in D-Bus addresses, such as a comma in the directory name, would
      // otherwise break the address.
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

Result<Connection, std::string> connect_session_bus() {
  const auto address = session_bus_address();
  if (!address) return make_err(std::string("no session bus"));
  GErrorText e;
  // The message bus flag makes GDBus register with the bus and receive the unique name that
  // request_path needs.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e.error);
  if (!c) return make_err("cannot connect to the session bus: " + e.text());
  return Connection(c);
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GErrorText e;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &e.error);
  // A failed call counts as no owner, so callers cannot tell the two apart.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

std::string next_token() {
  static std::atomic<unsigned> counter{0};
  // The pid and the counter keep tokens distinct across processes and calls, as in
  // "voxantra_4242_1". Only letters, digits and underscores may appear, because the token becomes
  // part of an object path.
  return "voxantra_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

void WaitAbort::abort() {
  // The flag is set before the wake-up, so the woken loop sees it. call_and_wait does not attach
  // the context itself: unless the caller has, an abort is noticed only when something else wakes
  // the loop.
  aborted_ = true;
  std::lock_guard lock(mutex_);
  if (context_) g_main_context_wakeup(context_);
}

void WaitAbort::attach(GMainContext* context) {
  std::lock_guard lock(mutex_);
  context_ = context;
}

// To be called before the context is freed; the lock keeps abort from waking it after that.
void WaitAbort::detach() {
  std::lock_guard lock(mutex_);
  context_ = nullptr;
}

Result<Response, std::string> call_and_wait(GMainContext* context, GDBusConnection* bus, const char* interface,
                                            const char* method,
                                            const std::function<GVariant*(const std::string& token)>& args,
                                            std::optional<std::chrono::steady_clock::time_point> deadline,
                                            WaitAbort* abort) {
  using Clock = std::chrono::steady_clock;
  // -1 stands for no deadline; a deadline already passed gives 0, never a negative number.
  auto ms_left = [&]() -> long long {
    if (!deadline) return -1;
    return std::max<long long>(0,
                               std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count());
  };
  const std::string token = next_token();
  std::string handle = request_path(bus, token);
  Answer answer;
  auto subscribe = [&](const std::string& path) {
    return g_dbus_connection_signal_subscribe(bus, kBusName, kRequestInterface, "Response", path.c_str(), nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
  };
  guint subscription = subscribe(handle);

  // The call returns the request's path at once; only the Response waits for the desktop (and maybe the person).
  GErrorText e;
  // A passed deadline still leaves 1 ms for the call, and a distant one is capped at
  // kCallTimeoutMs below. An abort is not looked at until this call returns.
  const long long call_ms = deadline ? std::max<long long>(1, ms_left()) : kCallTimeoutMs;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, kBusName, kObjectPath, interface, method, args(token), G_VARIANT_TYPE("(o)"),
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                  static_cast<int>(std::min<long long>(call_ms, kCallTimeoutMs)), nullptr, &e.error);
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (answer.results) g_variant_unref(answer.results);
    // With a deadline, running out of time is an ordinary outcome; without one, the same time-out
    // is reported as an error.
    if (deadline && g_error_matches(e.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      Response r;
      r.outcome = Response::Outcome::TimedOut;
      return r;
    }
    return make_err(std::string(method) + " refused: " + e.text());
  }
  const gchar* returned = nullptr;
  g_variant_get(reply, "(&o)", &returned);
  if (returned && handle != returned && !answer.done) {  // a portal that ignores the token: listen where it says
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    handle = returned;
    subscription = subscribe(handle);
  }
  // Not earlier, as `returned` points into the reply.
  g_variant_unref(reply);

  bool timed_out = false;
  GSource* timer = nullptr;
  if (deadline) {
    // With no time left the interval is 0, so the timer ends the loop at its next turn instead of
    // leaving it blocked.
    timer = g_timeout_source_new(static_cast<guint>(std::clamp<long long>(ms_left(), 0, G_MAXUINT)));
    g_source_set_callback(timer, on_deadline, &timed_out, nullptr);
    g_source_attach(timer, context);
  }
  while (!answer.done && !timed_out && !(abort && abort->aborted())) g_main_context_iteration(context, TRUE);
  if (timer) {
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  // Must happen before returning, since the handler writes to the local `answer`.
  g_dbus_connection_signal_unsubscribe(bus, subscription);

  Response r;
  if (!answer.done) {
    // The desktop's dialog may still be on screen: take it away.
    GVariant* closed =
        g_dbus_connection_call_sync(bus, kBusName, handle.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
    if (closed) g_variant_unref(closed);
    // An answer that arrived wins over both; if the deadline and an abort coincide, the deadline
    // is reported.
    r.outcome = timed_out ? Response::Outcome::TimedOut : Response::Outcome::Aborted;
    return r;
  }
  r.code = answer.code;
  // The reference taken in on_response passes to the caller here.
  r.results.reset(answer.results);
  return r;
}

// Failures before reading are described in `problem`, while an oversized file only sets too_large
// and leaves bytes empty.
PortalFile read_portal_file(const std::string& uri, std::size_t max_bytes) {
  PortalFile out;
  GErrorText e;
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, &e.error);
  if (!path) {
    out.problem = "the portal's answer is not a local file: " + e.text();
    return out;
  }
  out.path = path;
  g_free(path);
  // Without O_NONBLOCK, opening a named pipe would wait for a writer. The type is then checked on
  // the descriptor, so the file examined is the file read.
  const int fd = ::open(out.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    out.problem = "cannot open the portal's file " + out.path;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.problem = "the portal's file is not a regular file: " + out.path;
    return out;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    out.too_large = true;
    return out;
  }
  char buf[65536];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) {
    // The file may grow after the size check. With a limit of 100000, a block of 65536 followed by
    // 40000 would make 105536, so everything is dropped; exactly 100000 bytes still pass.
    if (out.bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      out.bytes.clear();
      out.too_large = true;
      break;
    }
    out.bytes.insert(out.bytes.end(), buf, buf + got);
  }
  ::close(fd);
  return out;
}

}  // namespace voxantra::portal
