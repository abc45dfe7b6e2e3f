/*
 * Plays the desktop portal for tests, on a D-Bus daemon started for them alone. A thread with its
 * own GLib main loop claims the portal's bus name and answers Screenshot and ScreenCast calls
 * through the functions in PortalCallbacks. Most calls get a request handle as their reply and the
 * outcome later, as a Response signal on that handle. The calls seen and the settings a test can
 * change are shared under `mutex_`, and the getters return copies. Work that has to send signals
 * of its own accord is passed to the portal's thread through on_context.
 */
#include "images/testing/fake_screenshot_portal.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace voxantra::testing {

// The daemon chooses its own socket under /tmp and prints the address as its first line, so buses
// running side by side do not collide. With --nofork the daemon stays the child we started. A
// missing program, a failed start or an empty address gives nullptr, which lets a test skip.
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

// The order of the interfaces matters, since the code picks them by index: 0 Screenshot, 1
// Request, 2 ScreenCast, 3 Session.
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
  <interface name='org.freedesktop.portal.ScreenCast'>
    <method name='CreateSession'>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='o' name='handle' direction='out'/>
    </method>
    <method name='SelectSources'>
      <arg type='o' name='session_handle' direction='in'/>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='o' name='handle' direction='out'/>
    </method>
    <method name='Start'>
      <arg type='o' name='session_handle' direction='in'/>
      <arg type='s' name='parent_window' direction='in'/>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='o' name='handle' direction='out'/>
    </method>
    <method name='OpenPipeWireRemote'>
      <arg type='o' name='session_handle' direction='in'/>
      <arg type='a{sv}' name='options' direction='in'/>
      <arg type='h' name='fd' direction='out'/>
    </method>
    <property name='version' type='u' access='read'/>
  </interface>
  <interface name='org.freedesktop.portal.Session'>
    <method name='Close'/>
    <signal name='Closed'>
      <arg type='a{sv}' name='details'/>
    </signal>
  </interface>
</node>)";

// Parsed once, on first use, and kept for the life of the process; callers share the pointer and
// must not release it.
GDBusNodeInfo* node_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// Our unique name as the portal writes it in object paths: without ':' and with '_' for '.'.
std::string path_part(const std::string& sender) {
  // The first character is the colon of the unique name, so ":1.42" becomes "1_42". The sender
  // must not be empty.
  std::string unique = sender.substr(1);
  std::replace(unique.begin(), unique.end(), '.', '_');
  return unique;
}

// The text is borrowed from `options` and copied into the returned string. A missing key, or one
// that is not a string, gives an empty string.
std::string option_text(GVariant* options, const char* key) {
  const gchar* value = nullptr;
  return g_variant_lookup(options, key, "&s", &value) && value ? value : "";
}

// A connection to the PipeWire daemon's socket, as the portal hands it to the client.
int connect_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the field is turned away too, because the ending zero needs a place. The
  // address starts out zeroed, so the copy below is already terminated.
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    return -1;
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Uses up the builder, so a caller must not touch `results` afterwards. With no destination the
// signal goes to whoever subscribed to the handle.
void emit_response(GDBusConnection* c, const std::string& handle, guint32 code, GVariantBuilder* results) {
  g_dbus_connection_emit_signal(c, nullptr, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", code, results), nullptr);
}

}  // namespace

// Static functions in the shape GLib's C callbacks need; the portal object comes back through
// `data`. They run on the portal's thread, because the objects are registered while its context is
// the thread's default.
struct PortalCallbacks {
  static void session_call(GDBusConnection* c, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant*,
                           GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeScreenshotPortal*>(data);
    unsigned id = 0;
    {
      std::lock_guard lock(self->mutex_);
      // The path is recorded whether or not the session is still listed.
      self->client_closed_.push_back(path);
      for (auto it = self->sessions_.begin(); it != self->sessions_.end(); ++it) {
        if (it->first == path) {
          id = it->second;
          self->sessions_.erase(it);
          break;
        }
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Done after the reply and without the lock. An id of 0 means that no listed session matched
    // or that registering it had failed, so there is nothing to remove.
    if (id) g_dbus_connection_unregister_object(c, id);
  }

  static void cast_call(GDBusConnection* c, const gchar* sender, const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, FakeScreenshotPortal* self) {
    const std::string name = method;
    FakeScreenshotPortal::ScreenCastSetup setup;
    {
      std::lock_guard lock(self->mutex_);
      // A copy, so a test may change the setup from its own thread while this call is still being
      // answered.
      setup = self->cast_;
    }
    // This method has no request handle: the descriptor or the error is the direct reply.
    if (name == "OpenPipeWireRemote") {
      const int fd = connect_socket(setup.pipewire_socket);
      if (fd < 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                   "no PipeWire daemon");
        return;
      }
      GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
      // The 0 is an index into the descriptor list, not a descriptor.
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
      g_object_unref(fds);
      return;
    }
    // The options are the last argument of the three remaining methods, which take one, two and
    // three arguments.
    GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string token = option_text(options, "handle_token");
    // A client that sends a token can work out this path beforehand and subscribe to the Response
    // before it calls. For sender ":1.42" and token "abc" the path ends in "1_42/abc".
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + path_part(sender) + "/" +
                               (token.empty() ? std::string("t") : token);
    // The handle goes out before the Response signal further down, so the client knows which
    // request the signal answers.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    guint32 code = 0;
    if (name == "CreateSession") {
      const std::string session = "/org/freedesktop/portal/desktop/session/" + path_part(sender) + "/" +
                                  option_text(options, "session_handle_token");
      static const GDBusInterfaceVTable vtable{session_call, nullptr, nullptr, {}};
      const unsigned id = g_dbus_connection_register_object(c, session.c_str(), node_info()->interfaces[3], &vtable,
                                                            self, nullptr, nullptr);
      {
        std::lock_guard lock(self->mutex_);
        // The id is kept with the path because taking the session off the bus later needs it.
        self->sessions_.emplace_back(session, id);
      }
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
    } else if (name == "SelectSources") {
      FakeScreenshotPortal::CastSelection selection;
      selection.restore_token = option_text(options, "restore_token");
      // A lookup that finds nothing leaves its target alone, so options the client did not send
      // keep the defaults of CastSelection.
      g_variant_lookup(options, "types", "u", &selection.types);
      g_variant_lookup(options, "persist_mode", "u", &selection.persist_mode);
      std::lock_guard lock(self->mutex_);
      self->selections_.push_back(selection);
    } else if (name == "Start") {
      code = setup.start_response;
      std::string restore;
      {
        std::lock_guard lock(self->mutex_);
        ++self->starts_;
        // The counter goes up for each Start, even one that will be refused, so no two calls share
        // a restore token.
        restore = "restore-" + std::to_string(++self->restore_counter_);
      }
      // With any other code the Response goes out with an empty dictionary, without streams and
      // without a restore token.
      if (code == 0) {
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        // The "@" form takes a ready-made value, here an empty dictionary whose type has to be
        // given because it has no entries to show it.
        g_variant_builder_add(&streams, "(u@a{sv})", setup.node,
                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
        g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
        g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(restore.c_str()));
      }
    }
    g_variant_unref(options);
    emit_response(c, handle, code, &results);
  }

  // The handles are taken out under the lock and answered without it, so each is answered once.
  // They get the fixed uri with code 0; a function set by take_pictures_with is not asked here.
  static void release_held(GDBusConnection* c, FakeScreenshotPortal* self) {
    std::vector<std::string> held;
    {
      std::lock_guard lock(self->mutex_);
      held.swap(self->held_);
    }
    for (const std::string& handle : held) {
      GVariantBuilder results;
      g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(self->uri_.c_str()));
      emit_response(c, handle, 0, &results);
    }
  }

  // Serves the request objects that Silent mode registers. It notes which handle the client closed
  // and sends no Response.
  static void request_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant*,
                           GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeScreenshotPortal*>(data);
    {
      std::lock_guard lock(self->mutex_);
      self->closed_.push_back(path);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static void portal_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar* interface,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeScreenshotPortal*>(data);
    // Both interfaces share one set of callbacks, so the interface name decides. ScreenCast calls
    // branch off before the mode is looked at and work in each mode.
    if (std::string(interface) == "org.freedesktop.portal.ScreenCast") {
      cast_call(c, sender, method, parameters, invocation, self);
      return;
    }
    if (self->mode_ == FakeScreenshotPortal::Mode::Refuse) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "No such method 'Screenshot'");
      return;
    }
    GVariant* options = nullptr;
    const gchar* parent = nullptr;
    // The parent text is borrowed from `parameters`, while `options` is a reference of our own
    // that must be released below.
    g_variant_get(parameters, "(&s@a{sv})", &parent, &options);
    FakeScreenshotPortal::Call call;
    call.sender = sender;
    const gchar* token = nullptr;
    // The token points into `options`, so it is copied into the call before they are released.
    if (g_variant_lookup(options, "handle_token", "&s", &token)) call.token = token;
    // GLib writes a gboolean, which is an int, so the bool field cannot be passed to the lookup
    // directly.
    gboolean interactive = FALSE;
    if (g_variant_lookup(options, "interactive", "b", &interactive)) call.interactive = interactive;
    g_variant_unref(options);
    call.handle = "/org/freedesktop/portal/desktop/request/" + path_part(call.sender) + "/" +
                  (call.token.empty() ? std::string("t") : call.token);
    {
      std::lock_guard lock(self->mutex_);
      // Recorded before the reply goes out, so a client that has its answer will also find the
      // call in calls().
      self->calls_.push_back(call);
    }
    // The request object is registered before the client learns its handle, so a Close sent at
    // once finds it there.
    if (self->mode_ == FakeScreenshotPortal::Mode::Silent) {
      static const GDBusInterfaceVTable vtable{request_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(c, call.handle.c_str(), node_info()->interfaces[1], &vtable, self, nullptr,
                                        nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", call.handle.c_str()));
    if (self->mode_ == FakeScreenshotPortal::Mode::Silent) return;
    if (self->mode_ == FakeScreenshotPortal::Mode::Held) {
      std::lock_guard lock(self->mutex_);
      // The handle waits here until answer_held() sends its Response; the client already has its
      // reply.
      self->held_.push_back(call.handle);
      return;
    }
    // In the portal's protocol 0 is success, 1 means the user cancelled and 2 that the request
    // ended some other way. Only 0 carries a uri.
    const guint32 response = self->mode_ == FakeScreenshotPortal::Mode::Picture  ? 0
                             : self->mode_ == FakeScreenshotPortal::Mode::Cancel ? 1
                                                                                 : 2;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::function<std::string()> take;
    {
      std::lock_guard lock(self->mutex_);
      // The function is copied and then called without the lock, so it may take its time or use
      // the portal's getters without a deadlock. It runs for Cancel and Other as well, where its
      // uri goes unused.
      take = self->take_;
    }
    const std::string uri = take ? take() : self->uri_;
    if (response == 0) g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri.c_str()));
    // A stray answer for someone else's request first: only the caller's own request counts.
    g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/portal/desktop/request/1_0/other",
                                  "org.freedesktop.portal.Request", "Response", g_variant_new("(ua{sv})", 1u, nullptr),
                                  nullptr);
    g_dbus_connection_emit_signal(c, nullptr, call.handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", response, &results), nullptr);
  }

  // The one property on either interface is `version`, so the name is not looked at and the answer
  // is 1.
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                gpointer) {
    return g_variant_new_uint32(1);
  }
};

// Returns once the thread has finished starting, whether that worked or not; waiting for success
// alone would hang when the bus cannot be reached. Tests ask ready() for the outcome.
FakeScreenshotPortal::FakeScreenshotPortal(const std::string& bus_address, Mode mode, std::string uri)
    : address_(bus_address), mode_(mode), uri_(std::move(uri)) {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  started_.wait(lock, [this] { return start_done_; });
}

// The quit is queued on the portal's context, not called from here, because a quit made before the
// thread enters its loop would be lost. With no loop the thread ends by itself and only has to be
// joined.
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
  // Has to come before the connection and the objects are made, so that their calls are delivered
  // to this thread's loop.
  g_main_context_push_thread_default(context_);
  bool ok = false;
  // Opens a connection of its own to the given address instead of the process-wide shared one, so
  // the portal and the client under test are separate peers on the bus. The message bus flag makes
  // GLib register with the daemon and get a unique name.
  connection_ = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection_) {
    static const GDBusInterfaceVTable vtable{PortalCallbacks::portal_call, PortalCallbacks::get_property, nullptr, {}};
    // The objects are in place before the name is requested, so a client that sees the name owned
    // also finds the interfaces.
    g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node_info()->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", node_info()->interfaces[2],
                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 code = 0;
      g_variant_get(reply, "(u)", &code);
      g_variant_unref(reply);
      // With flag 4 a name that is already taken gives another code at once, and the portal counts
      // as not ready instead of waiting in the queue.
      ok = code == 1;  // primary owner
    }
  }
  // A null `loop_` marks a failed start for the destructor and for on_context, so it is set before
  // the constructor is released.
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
    // Closing the connection gives the bus name back, so a later portal on the same bus can claim
    // it.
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

// Runs `work` on the portal's thread and waits for it to finish. It does nothing if the portal
// failed to start. The caller must not hold `mutex_`, because the work passed in takes it and both
// threads would then wait for each other.
void FakeScreenshotPortal::on_context(std::function<void()> work) {
  if (!context_ || !loop_) return;
  struct Job {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  } job{std::move(work), {}, {}, false};
  g_main_context_invoke(
      context_,
      [](gpointer data) {
        auto* j = static_cast<Job*>(data);
        j->work();
        std::lock_guard lock(j->mutex);
        j->done = true;
        // Notified while the lock is held: the job lives on the waiting caller's stack and would
        // otherwise be gone before this call returns.
        j->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      &job);
  std::unique_lock lock(job.mutex);
  job.cv.wait(lock, [&] { return job.done; });
}

// Returns after the signals have been handed to the connection, which is not yet proof that the
// client has read them.
void FakeScreenshotPortal::answer_held() {
  on_context([this] { PortalCallbacks::release_held(connection_, this); });
}

// From then on the function supplies the uri of each immediate answer; an empty function brings
// back the uri given to the constructor.
void FakeScreenshotPortal::take_pictures_with(std::function<std::string()> take) {
  std::lock_guard lock(mutex_);
  take_ = std::move(take);
}

// Takes effect with the next ScreenCast call, since each call copies the setup when it begins.
void FakeScreenshotPortal::set_screen_cast(ScreenCastSetup setup) {
  std::lock_guard lock(mutex_);
  cast_ = std::move(setup);
}

std::vector<FakeScreenshotPortal::CastSelection> FakeScreenshotPortal::cast_selections() {
  std::lock_guard lock(mutex_);
  return selections_;
}

std::size_t FakeScreenshotPortal::cast_starts() {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::vector<std::string> FakeScreenshotPortal::open_sessions() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& s : sessions_) out.push_back(s.first);
  return out;
}

std::vector<std::string> FakeScreenshotPortal::sessions_closed_by_client() {
  std::lock_guard lock(mutex_);
  return client_closed_;
}

// Ends the sessions from the portal's side, as a desktop does when sharing is stopped. They are
// taken off the list first, so open_sessions() no longer shows them, and they do not appear among
// those the client closed.
void FakeScreenshotPortal::close_sessions() {
  on_context([this] {
    std::vector<std::pair<std::string, unsigned>> open;
    {
      std::lock_guard lock(mutex_);
      open.swap(sessions_);
    }
    for (const auto& [path, id] : open) {
      // The signal goes out before the object is taken off the bus.
      g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.portal.Session", "Closed",
                                    g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                    nullptr);
      g_dbus_connection_unregister_object(connection_, id);
    }
  });
}

}  // namespace voxantra::testing
