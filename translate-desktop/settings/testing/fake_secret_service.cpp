/*
 * Serves one secret item over D-Bus from a thread of its own, so that a client can search for it,
 * unlock it and read it. The constructor starts run() and waits until that thread reports whether
 * it registered its objects and took the bus name; the destructor stops the loop and joins. GDBus
 * delivers calls to the SecretServiceCalls handlers through that thread's main context, so locked_
 * is used there alone and needs no mutex, while the two counters are shared with the caller's
 * thread and do. A client typically goes through SearchItems, Unlock, Prompt and the Completed
 * signal before it reads the secret.
 */
#include "settings/testing/fake_secret_service.h"

#include <gio/gio.h>

#include <vector>

namespace voxantra::testing {
namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kItemPath = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";

// The order of the interfaces matters: registration picks them by index from the parsed node, 0
// for Service, 1 for Item and 2 for Prompt. GDBus also checks incoming calls against this
// description, so a handler sees only the methods declared here.
constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.Secret.Service'>
    <method name='OpenSession'>
      <arg type='s' name='algorithm' direction='in'/><arg type='v' name='input' direction='in'/>
      <arg type='v' name='output' direction='out'/><arg type='o' name='result' direction='out'/>
    </method>
    <method name='SearchItems'>
      <arg type='a{ss}' name='attributes' direction='in'/>
      <arg type='ao' name='unlocked' direction='out'/><arg type='ao' name='locked' direction='out'/>
    </method>
    <method name='Unlock'>
      <arg type='ao' name='objects' direction='in'/>
      <arg type='ao' name='unlocked' direction='out'/><arg type='o' name='prompt' direction='out'/>
    </method>
    <method name='GetSecrets'>
      <arg type='ao' name='items' direction='in'/><arg type='o' name='session' direction='in'/>
      <arg type='a{o(oayays)}' name='secrets' direction='out'/>
    </method>
    <property name='Collections' type='ao' access='read'/>
  </interface>
  <interface name='org.freedesktop.Secret.Item'>
    <method name='GetSecret'>
      <arg type='o' name='session' direction='in'/><arg type='(oayays)' name='secret' direction='out'/>
    </method>
    <property name='Locked' type='b' access='read'/>
    <property name='Attributes' type='a{ss}' access='read'/>
    <property name='Label' type='s' access='read'/>
    <property name='Created' type='t' access='read'/>
    <property name='Modified' type='t' access='read'/>
  </interface>
  <interface name='org.freedesktop.Secret.Prompt'>
    <method name='Prompt'><arg type='s' name='window_id' direction='in'/></method>
    <method name='Dismiss'/>
    <signal name='Completed'><arg type='b' name='dismissed'/><arg type='v' name='result'/></signal>
  </interface>
</node>)";

GDBusNodeInfo* node_info() {
  // Parsed on first use and kept for the life of the process, so callers borrow the pointer and
  // must not unref it.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

GVariant* object_paths(const std::vector<const char*>& paths) {
  std::vector<GVariant*> items;
  items.reserve(paths.size());
  for (const char* p : paths) items.push_back(g_variant_new_object_path(p));
  // The element type is given explicitly because an empty list has no first child to infer it
  // from. The array takes over the floating references of its children, so nothing is released
  // here.
  return g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, items.data(), items.size());
}

// Builds the (session, parameters, value, content type) tuple that both GetSecret and GetSecrets
// return. The value goes out as a byte array with its length, so embedded zero bytes survive. The
// parameters stay empty because the plain algorithm, the only one OpenSession accepts, has none.
GVariant* secret_of(const std::string& value) {
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
  GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  return g_variant_new("(o@ay@ays)", kSessionPath, parameters, bytes, "text/plain");
}

}  // namespace

struct SecretServiceCalls {
  // Ends a prompt; must run on the service's thread, since it changes locked_. A dismissed prompt
  // leaves the item locked and reports an empty list, otherwise the result names the item.
  static void complete(FakeSecretService* self, const char* prompt_path, bool dismissed) {
    // Unlocked before the signal goes out, so a client that reads the secret as soon as it sees
    // Completed is not refused. Nothing sets locked_ back to true.
    if (!dismissed) self->locked_ = false;
    GVariant* result = dismissed ? object_paths({}) : object_paths({kItemPath});
    g_dbus_connection_emit_signal(self->connection_, nullptr, prompt_path, "org.freedesktop.Secret.Prompt", "Completed",
                                  g_variant_new("(bv)", dismissed, result), nullptr);
    // Counted after the signal has been emitted. The lock covers only the counter, so it is not
    // held during the D-Bus call.
    std::lock_guard lock(self->mutex_);
    ++self->completed_;
  }

  static void prompt_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    // Both methods reply at once with no values; the outcome reaches the client later through the
    // Completed signal.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Dismiss completes the prompt immediately, whatever prompt_ says, and does not count as
    // shown.
    if (std::string_view(method) == "Dismiss") {
      complete(self, path, true);
      return;
    }
    {
      std::lock_guard lock(self->mutex_);
      ++self->shown_;
    }
    // Carries what the timer needs after this call has returned; the path is copied because the
    // argument is only borrowed for the call.
    struct Later {
      FakeSecretService* self;
      std::string path;
    };
    // A timer rather than a sleep, so the loop keeps answering other calls while the prompt is
    // open. With a prompt time of 200 ms, Prompt replies now and Completed follows about 200 ms
    // later.
    GSource* source = g_timeout_source_new(static_cast<guint>(self->prompt_time_.count()));
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
          auto* later = static_cast<Later*>(p);
          complete(later->self, later->path.c_str(), later->self->prompt_ == FakeSecretService::Prompt::IsDismissed);
          return G_SOURCE_REMOVE;
        },
        new Later{self, path}, [](gpointer p) { delete static_cast<Later*>(p); });
    // Attached to the service's own context so that complete() runs on its thread. The context
    // then holds its own reference, which is why the local one is dropped next.
    g_source_attach(source, self->context_);
    g_source_unref(source);
  }

  // Whether the item carries every wanted pair; extra attributes on the item do not matter. With
  // the item {a: 1, b: 2}, a search for {a: 1} matches and {a: 2} or {c: 1} does not. An empty
  // search matches.
  static bool matches(const FakeSecretService* self, GVariant* wanted) {
    GVariantIter iter;
    g_variant_iter_init(&iter, wanted);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    // The & in the format borrows the strings from `wanted` instead of copying them, so they must
    // not be freed and last only as long as `wanted` does.
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
      auto it = self->attributes_.find(key);
      if (it == self->attributes_.end() || it->second != value) return false;
    }
    return true;
  }

  static void service_call(GDBusConnection* c, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    const std::string_view name(method);
    if (name == "OpenSession") {
      const gchar* algorithm = nullptr;
      g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
      // Only unencrypted sessions are offered. A client that asks for an encrypted one gets
      // NotSupported and can try again with plain.
      if (std::string_view(algorithm) != "plain") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "Algorithm not supported");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
    } else if (name == "SearchItems") {
      GVariant* wanted = g_variant_get_child_value(parameters, 0);
      const bool found = matches(self, wanted);
      g_variant_unref(wanted);
      std::vector<const char*> none;
      std::vector<const char*> item = {kItemPath};
      // Read once so that both lists agree: a match appears in exactly one of them, and both are
      // empty when nothing matches.
      const bool locked = self->locked_;
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(@ao@ao)", object_paths(found && !locked ? item : none),
                                                          object_paths(found && locked ? item : none)));
    } else if (name == "Unlock") {
      if (!self->locked_) {
        // In the Secret Service protocol the prompt path "/" means that no prompt is needed.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", object_paths({kItemPath}), "/"));
        return;
      }
      // Counts across all instances in the process, so each Unlock of a locked item gets a path of
      // its own: p1, then p2.
      static int prompts = 0;
      const std::string path = "/org/freedesktop/secrets/prompt/p" + std::to_string(++prompts);
      static const GDBusInterfaceVTable vtable{prompt_call, nullptr, nullptr, {}};
      // Registered before the reply names the path, so the client's Prompt call finds an object
      // there. This runs on the service's thread, so the prompt's calls arrive on the same
      // context.
      g_dbus_connection_register_object(c, path.c_str(), node_info()->interfaces[2], &vtable, self, nullptr, nullptr);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", object_paths({}), path.c_str()));
    } else if (name == "GetSecrets") {
      GVariantBuilder secrets;
      g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
      // A locked item is left out, which gives an empty dictionary rather than an error; GetSecret
      // on the item itself answers IsLocked instead.
      if (!self->locked_) g_variant_builder_add(&secrets, "{o@(oayays)}", kItemPath, secret_of(self->value_));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{o(oayays)})", &secrets));
    }
  }

  // The method name is not looked at because GetSecret is the only method the Item interface
  // declares.
  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    if (self->locked_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked",
                                                 "Cannot get secret of a locked object");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secret_of(self->value_)));
  }

  static GVariant* service_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                    gpointer) {
    // Collections is the only property of the Service interface, so the name needs no check; the
    // list is empty.
    return object_paths({});
  }

  static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError**, gpointer data) {
    auto* self = static_cast<FakeSecretService*>(data);
    const std::string_view name(property);
    if (name == "Locked") return g_variant_new_boolean(self->locked_);
    if (name == "Label") return g_variant_new_string("fake item");
    if (name == "Attributes") {
      GVariantBuilder attributes;
      g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
      for (const auto& [key, value] : self->attributes_) {
        g_variant_builder_add(&attributes, "{ss}", key.c_str(), value.c_str());
      }
      return g_variant_builder_end(&attributes);
    }
    return g_variant_new_uint64(0);  // Created, Modified
  }
};

namespace {

// Takes `name` on the bus for `connection`: whether it is now the name's owner.
bool own_name(GDBusConnection* connection, const char* name) {
  // With this flag the bus refuses at once when another connection holds the name, instead of
  // queueing this one behind it. Any reply other than primary owner therefore counts as failure.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code == kPrimaryOwner;
}

}  // namespace

FakeSecretService::FakeSecretService(const std::string& bus_address, std::map<std::string, std::string> attributes,
                                     std::string value, Prompt prompt, std::chrono::milliseconds prompt_time)
    : address_(bus_address),
      attributes_(std::move(attributes)),
      value_(std::move(value)),
      prompt_(prompt),
      prompt_time_(prompt_time) {
  // The promise lives in this frame and the thread borrows it, so the constructor must wait for
  // the answer before it returns. That wait also makes context_ and loop_, set by the thread,
  // visible to the destructor.
  std::promise<bool> serving;
  std::future<bool> served = serving.get_future();
  thread_ = std::thread([this, &serving] { run(serving); });
  ready_ = served.get();
}

FakeSecretService::~FakeSecretService() {
  // When serving failed, run() skips the loop and may already have freed context_ and loop_, so
  // they must not be touched; joining is enough.
  if (ready_) {
    // The quit is queued on the context instead of called directly. If the loop has not started
    // yet, a direct quit would be lost and join() would wait forever.
    g_main_context_invoke(
        context_,
        [](gpointer l) {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  thread_.join();
}

int FakeSecretService::prompts_shown() {
  std::lock_guard lock(mutex_);
  return shown_;
}

int FakeSecretService::prompts_completed() {
  std::lock_guard lock(mutex_);
  return completed_;
}

void FakeSecretService::run(std::promise<bool>& serving) {
  context_ = g_main_context_new();
  // GDBus dispatches an object's calls on the context that is the thread default when the object
  // is registered, so this must come before the registrations below.
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  static const GDBusInterfaceVTable service{
      SecretServiceCalls::service_call, SecretServiceCalls::service_property, nullptr, {}};
  static const GDBusInterfaceVTable item{SecretServiceCalls::item_call, SecretServiceCalls::item_property, nullptr, {}};
  // Each step runs only if the one before succeeded. The name is taken last, so a client that sees
  // it on the bus finds both objects in place.
  const bool owned = connection_ &&
                     g_dbus_connection_register_object(connection_, kServicePath, node_info()->interfaces[0], &service,
                                                       this, nullptr, nullptr) != 0 &&
                     g_dbus_connection_register_object(connection_, kItemPath, node_info()->interfaces[1], &item, this,
                                                       nullptr, nullptr) != 0 &&
                     own_name(connection_, "org.freedesktop.secrets");
  serving.set_value(owned);  // the constructor's frame (and `serving`) may go from here on
  if (owned) g_main_loop_run(loop_);
  // Reached after the loop has quit or when setup failed, possibly with no connection at all. The
  // pop has to happen on this thread, before the last reference to the context goes.
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

}  // namespace voxantra::testing
