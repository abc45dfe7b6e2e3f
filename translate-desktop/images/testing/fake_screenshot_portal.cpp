#include "images/testing/fake_screenshot_portal.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>

namespace voxantra::testing {

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start() {
  if (!std::filesystem::exists("/usr/bin/dbus-daemon")) return nullptr;
  auto daemon = ChildProcess::start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:tmpdir=/tmp", "--print-address=1"});
  if (!daemon) return nullptr;
  auto address = daemon->read_line();
  if (!address || address->empty()) return nullptr;
  return std::unique_ptr<PrivateSessionBus>(new PrivateSessionBus(std::move(*daemon), *address));
}

namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.portal.Screenshot'>
    <method name='Screenshot'>
      <arg type='s' name='parent_window' direction='in'/>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='o' name='handle' direction='out'/>
    </method>
    <property name='version' type='u' access='read'/>
  </interface>
  <interface name='org.freedesktop.portal.Request'>
    <method name='Close'/>
  </interface>
</node>)";

GDBusNodeInfo* node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

}  // namespace

struct PortalCallbacks {
  static void request_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant*,
                           GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeScreenshotPortal*>(data);
    {
      std::lock_guard lock(self->mutex_);
      self->closed_.push_back(path);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static void portal_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeScreenshotPortal*>(data);
    if (self->mode_ == FakeScreenshotPortal::Mode::Refuse) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "No such method 'Screenshot'");
      return;
    }
    GVariant* options = nullptr;
    const gchar* parent = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
    FakeScreenshotPortal::Call call;
    call.sender = sender;
    const gchar* token = nullptr;
    if (g_variant_lookup(options, "handle_token", "&s", &token)) call.token = token;
    gboolean interactive = FALSE;
    if (g_variant_lookup(options, "interactive", "b", &interactive)) call.interactive = interactive;
    g_variant_unref(options);
    std::string unique = call.sender.substr(1);
    std::replace(unique.begin(), unique.end(), '.', '_');
    call.handle = "/org/freedesktop/portal/desktop/request/" + unique + "/" +
                  (call.token.empty() ? std::string("t") : call.token);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(call);
    }
    if (self->mode_ == FakeScreenshotPortal::Mode::Silent) {
      static const GDBusInterfaceVTable vtable{request_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(c, call.handle.c_str(), node_info()->interfaces[1], &vtable, self, nullptr,
                                        nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", call.handle.c_str()));
    if (self->mode_ == FakeScreenshotPortal::Mode::Silent) return;
    const guint32 response = self->mode_ == FakeScreenshotPortal::Mode::Picture  ? 0
                             : self->mode_ == FakeScreenshotPortal::Mode::Cancel ? 1
                                                                                 : 2;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (response == 0) g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(self->uri_.c_str()));
    // A stray answer for someone else's request first: only the caller's own request counts.
    g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/portal/desktop/request/1_0/other",
                                  "org.freedesktop.portal.Request", "Response", g_variant_new("(ua{sv})", 1u, nullptr),
                                  nullptr);
    g_dbus_connection_emit_signal(c, nullptr, call.handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", response, &results), nullptr);
  }

  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                gpointer) {
    return g_variant_new_uint32(1);
  }
};

FakeScreenshotPortal::FakeScreenshotPortal(const std::string& bus_address, Mode mode, std::string uri)
    : address_(bus_address), mode_(mode), uri_(std::move(uri)) {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  started_.wait(lock, [this] { return start_done_; });
}

FakeScreenshotPortal::~FakeScreenshotPortal() {
  if (loop_) {
    GMainLoop* loop = loop_;
    g_main_context_invoke(
        context_,
        [](gpointer l) {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
  }
  thread_.join();
}

void FakeScreenshotPortal::run() {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  bool ok = false;
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection_) {
    static const GDBusInterfaceVTable vtable{PortalCallbacks::portal_call, PortalCallbacks::get_property, nullptr, {}};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node_info()->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      g_variant_unref(reply);
      ok = code == 1;  // primary owner
    }
  }
  if (ok) loop_ = g_main_loop_new(context_, FALSE);
  {
    std::lock_guard lock(mutex_);
    ready_ = ok;
    start_done_ = true;
  }
  started_.notify_all();
  if (loop_) {
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
  }
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

std::vector<FakeScreenshotPortal::Call> FakeScreenshotPortal::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeScreenshotPortal::closed_requests() {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace voxantra::testing
