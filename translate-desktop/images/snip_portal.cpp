#include "images/snip_portal.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace voxantra {
namespace {

constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr int kProbeTimeoutMs = 2'000;

struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() { g_clear_error(&error); }
  std::string text() const { return error ? error->message : "unknown D-Bus error"; }
};

struct ConnectionDeleter {
  void operator()(GDBusConnection* c) const {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionDeleter>;

// A connection of our own rather than the process's shared one: its signals reach only the context of this call,
// and closing it leaves nothing behind.
Result<Connection, std::string> connect_session_bus() {
  const auto address = session_bus_address();
  if (!address) return make_err(std::string("no session bus"));
  GErrorText e;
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
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &e.error);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The request object the portal will create for our token: /org/freedesktop/portal/desktop/request/SENDER/TOKEN,
// SENDER being our unique name without its ':' and with '.' as '_'. Knowing it before the call lets us listen
// before the portal can answer.
std::string request_path(GDBusConnection* bus, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

std::string next_token() {
  static std::atomic<unsigned> counter{0};
  return "voxantra_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

struct Answer {
  bool done = false;
  guint32 response = 2;
  std::string uri;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  if (answer->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
  const gchar* uri = nullptr;
  if (g_variant_lookup(results, "uri", "&s", &uri) && uri) answer->uri = uri;
  g_variant_unref(results);
  answer->done = true;
}

gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

// The portal's file: a regular local file, read whole unless it exceeds the limit.
void read_picture(const std::string& uri, const SnipLimits& limits, SnipOutput& out) {
  GErrorText e;
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, &e.error);
  if (!path) {
    out.detail = "the portal's answer is not a local file: " + e.text();
    return;
  }
  const std::string file = path;
  g_free(path);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    out.detail = "cannot open the portal's file " + file;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.detail = "the portal's file is not a regular file: " + file;
    return;
  }
  if (static_cast<std::uint64_t>(st.st_size) > limits.max_output) {
    ::close(fd);
    out.too_large = true;
    return;
  }
  char buf[65536];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) {
    if (out.png.size() + static_cast<std::size_t>(got) > limits.max_output) {
      out.png.clear();
      out.too_large = true;
      break;
    }
    out.png.insert(out.png.end(), buf, buf + got);
  }
  ::close(fd);
}

// Runs with `context` as this thread's default, so the Response signal is dispatched here and nowhere else.
Result<SnipOutput, std::string> ask_portal(GMainContext* context, const SnipLimits& limits) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limits.time_limit;
  auto bus = connect_session_bus();
  if (!bus) return make_err(std::move(bus).error());
  GDBusConnection* c = bus->get();

  const std::string token = next_token();
  std::string handle = request_path(c, token);
  Answer answer;
  auto subscribe = [&](const std::string& path) {
    return g_dbus_connection_signal_subscribe(c, kPortalBusName, kRequestInterface, "Response", path.c_str(), nullptr,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_response, &answer, nullptr);
  };
  guint subscription = subscribe(handle);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  const auto call_ms =
      std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
  GErrorText e;
  GVariant* reply = g_dbus_connection_call_sync(
      c, kPortalBusName, kPortalPath, kScreenshotInterface, "Screenshot", g_variant_new("(sa{sv})", "", &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(std::min<long long>(call_ms, INT32_MAX)),
      nullptr, &e.error);
  if (!reply) {
    g_dbus_connection_signal_unsubscribe(c, subscription);
    if (g_error_matches(e.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      return SnipOutput{{}, false, "the screenshot portal did not answer within the time limit"};
    }
    return make_err("the screenshot portal refused the request: " + e.text());
  }
  const gchar* returned = nullptr;
  g_variant_get(reply, "(&o)", &returned);
  if (returned && handle != returned) {  // a portal that ignores the token: listen where it says
    g_dbus_connection_signal_unsubscribe(c, subscription);
    handle = returned;
    subscription = subscribe(handle);
  }
  g_variant_unref(reply);

  bool timed_out = false;
  const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::clamp<long long>(left_ms, 0, G_MAXUINT)));
  g_source_set_callback(timer, on_deadline, &timed_out, nullptr);
  g_source_attach(timer, context);
  while (!answer.done && !timed_out) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_dbus_connection_signal_unsubscribe(c, subscription);

  SnipOutput out;
  if (!answer.done) {
    // The picker may still be on screen: take it away.
    GVariant* closed =
        g_dbus_connection_call_sync(c, kPortalBusName, handle.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kProbeTimeoutMs, nullptr, nullptr);
    if (closed) g_variant_unref(closed);
    out.detail = "no region within the time limit; the portal's request was closed";
  } else if (answer.response == 1) {
    out.detail = "cancelled in the portal";
  } else if (answer.response != 0) {
    out.detail = "the portal ended the request (response " + std::to_string(answer.response) + ")";
  } else if (answer.uri.empty()) {
    out.detail = "the portal answered without a file";
  } else {
    read_picture(answer.uri, limits, out);
  }
  return out;
}

}  // namespace

std::optional<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

bool screenshot_portal_on_bus() {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  bool on_bus = false;
  if (auto bus = connect_session_bus()) on_bus = name_has_owner(bus->get(), kPortalBusName);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return on_bus;
}

Result<SnipOutput, std::string> run_portal_screenshot(const SnipLimits& limits) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto result = ask_portal(context, limits);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}

}  // namespace voxantra
