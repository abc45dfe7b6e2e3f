/*
 * Gets pictures of the screen from the desktop portal over D-Bus, either one at a time or as the
 * running frames of a ScreenCast session. A single screenshot is one blocking portal request whose
 * answer names a file to read, remove and decode. Live frames come from PortalFrames, whose thread
 * opens the session and its PipeWire stream, publishes the stream under a mutex for frame() to
 * copy from, and opens it again after a loss. All watchers made by one source share its restore
 * token, so an answer given to one serves the next.
 */
#include "capture/portal_screen_source.h"

#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "capture/desktop_portal.h"
#include "capture/exclude_own_window.h"
#include "capture/kept_restore_token.h"
#include "capture/pipewire_video_stream.h"
#include "capture/screen_capture.h"
#include "images/image_decoder.h"
#include "images/image_log.h"

namespace voxantra {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
constexpr const char* kScreenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr guint32 kMonitorSource = 1;
constexpr guint32 kPersistUntilRevoked = 2;

// Compares whole path components, so "/tmp/a/b" is under "/tmp" but "/tmpfiles/a" is not. A folder
// counts as under itself. An empty folder is turned away first, because the loop would otherwise
// run zero times and accept any path.
bool under(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// Resolves symbolic links in the folders, not the file itself.
fs::path real_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(folder, ec);
  // A folder that cannot be resolved is compared as it was written.
  return ec ? folder : real;
}

// Removes the file only when it lies in a temporary place, is a regular file and belongs to this
// user; otherwise it is left alone without a message. lstat looks at the entry itself, so a
// symbolic link fails the regular-file test.
void remove_if_temporary(const std::string& path) {
  if (!in_temporary_place(path)) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return;
  if (::unlink(path.c_str()) != 0) VOX_LOG_WARN(kScreenTarget, "[SCREEN] Cannot remove the portal's file {}", path);
}

Result<Image, std::string> screenshot_through_portal(GMainContext* context, const PortalScreenLimits& limits) {
  auto bus = portal::connect_session_bus();
  if (!bus) {
    VOX_LOG_WARN(kScreenTarget, "[SCREEN] The screenshot portal cannot be asked: {}", bus.error());
    return make_err(std::string(screen_errors::kNoPortal));
  }
  // The "a{sv}" in the tuple's format consumes the builder, so it is neither ended nor cleared
  // here.
  auto args = [](const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    return g_variant_new("(sa{sv})", "", &options);
  };
  // No deadline: the desktop may be asking the person whether we may take screenshots.
  auto response = portal::call_and_wait(context, bus->get(), kScreenshotInterface, "Screenshot", args, std::nullopt);
  if (!response) {
    VOX_LOG_WARN(kScreenTarget, "[SCREEN] The screenshot portal cannot be asked: {}", response.error());
    return make_err(std::string(screen_errors::kNoPortal));
  }
  // Response 1 is the person's own cancel, kept apart from other endings so that the caller can
  // tell a refusal from a failure.
  if (response->code == 1) return make_err(std::string(screen_errors::kRefused));
  const gchar* uri = nullptr;
  // "&s" lends a pointer into the results, so `uri` is valid only while `response` lives.
  if (response->code != 0 || !g_variant_lookup(response->results.get(), "uri", "&s", &uri) || !uri || !*uri) {
    VOX_LOG_WARN(kScreenTarget, "[SCREEN] The screenshot portal ended the request (response {})", response->code);
    return make_err(std::string(screen_errors::kPortalEnded));
  }
  portal::PortalFile file = portal::read_portal_file(uri, limits.max_picture_bytes);
  // Done before the size and error checks, so that a picture we then reject does not stay behind
  // in the temporary folder.
  if (!file.path.empty()) remove_if_temporary(file.path);
  if (file.too_large) return make_err(std::string(screen_errors::kTooLarge));
  if (!file.problem.empty()) {
    VOX_LOG_WARN(kScreenTarget, "[SCREEN] {}", file.problem);
    return make_err(std::string(screen_errors::kPortalEnded));
  }
  auto image = decode_image(file.bytes, ImageFormat::Png);
  if (!image) {
    VOX_LOG_WARN(kScreenTarget, "[SCREEN] The portal's picture: {}", image.error());
    return make_err(std::string(screen_errors::kUndecodable));
  }
  // The setting is read only now, so a change made while the desktop was asking the person still
  // counts.
  return fit_to_primary_screen(std::move(image).value(), exclude_own_window.load());
}

// One ScreenCast session as the portal gives it.
struct CastSession {
  std::string handle;
  std::uint32_t node = 0;
  // Stays -1 until OpenPipeWireRemote succeeds; PipeWireVideoStream::open then takes it over, so
  // nothing here closes it.
  int fd = -1;
};

// Decides what loop() does next: Refused and Stopped end the thread, Failed is tried again after
// reopen_delay.
enum class CastFailure { Refused, Failed, Stopped };

// Returns a floating variant, which the "@a{sv}" of the caller's tuple takes over; no unref is
// due. `more` adds its entries before the dictionary is ended.
GVariant* options_with(const std::string& token, const std::function<void(GVariantBuilder&)>& more = {}) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (more) more(options);
  return g_variant_builder_end(&options);
}

// Best effort: an error is ignored, since the session is being given up anyway. The call blocks
// for at most kCallTimeoutMs.
void close_session(GDBusConnection* bus, const std::string& handle) {
  GVariant* closed =
      g_dbus_connection_call_sync(bus, portal::kBusName, handle.c_str(), portal::kSessionInterface, "Close", nullptr,
                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, portal::kCallTimeoutMs, nullptr, nullptr);
  if (closed) g_variant_unref(closed);
}

// The frames of one live session: a thread of their own opens the ScreenCast session (the person may be asked;
// there is no limit on that) and its stream, keeps it while it runs and opens it again after a loss.
class PortalFrames final : public ScreenFrames {
 public:
  PortalFrames(std::shared_ptr<KeptRestoreToken> token, PortalScreenLimits limits)
      : token_(std::move(token)), limits_(limits) {}
  // The abort has to come before the join: the thread may be waiting without limit for the person
  // or for the end of the stream. mutex_ must not be held here, because the thread takes it on its
  // way out.
  ~PortalFrames() override {
    stop();
    if (thread_.joinable()) thread_.join();
  }

  // The first call starts the thread and normally returns nothing; callers keep polling. The copy
  // is made under mutex_, which keeps loop() from taking the stream away meanwhile. started_ is
  // never cleared, so once the thread has ended, after a refusal for instance, later calls do not
  // ask again.
  std::optional<Image> frame() override {
    std::lock_guard lock(mutex_);
    if (!started_ && !abort_.aborted()) {
      started_ = true;
      thread_ = std::thread([this] { run(); });
    }
    if (!stream_) return std::nullopt;
    auto image = stream_->latest();
    if (!image) return std::nullopt;
    return fit_to_primary_screen(std::move(*image), exclude_own_window.load());
  }

  // Only signals and does not wait for the thread; the join is left to the destructor. After it,
  // frame() no longer starts a thread.
  void stop() override { abort_.abort(); }

 private:
  // Runs the portal's steps in their required order: CreateSession, SelectSources, Start,
  // OpenPipeWireRemote. From the moment a handle exists, each failing path closes the session
  // before returning. On success the caller owns both the open session and the descriptor.
  Result<CastSession, CastFailure> open_session(GMainContext* context, GDBusConnection* bus) {
    // An abort makes the pending step fail too, so the flag, not the error text, tells Stopped
    // from Failed.
    auto fail = [&](const char* step, const std::string& why) -> Result<CastSession, CastFailure> {
      VOX_LOG_WARN(kScreenTarget, "[SCREEN] Screen sharing: {} failed: {}", step, why);
      return make_err(abort_.aborted() ? CastFailure::Stopped : CastFailure::Failed);
    };
    auto ask = [&](const char* method,
                   const std::function<GVariant*(const std::string&)>& args) -> Result<portal::Response, std::string> {
      // No deadline, as the person may take any time to answer; abort_ is what ends the wait
      // early. An outcome other than Answered becomes an error, so callers read `code` only from a
      // real answer.
      auto r = portal::call_and_wait(context, bus, kScreenCastInterface, method, args, std::nullopt, &abort_);
      if (!r) return r;
      if (r->outcome != portal::Response::Outcome::Answered) return make_err(std::string("stopped"));
      return r;
    };
    CastSession session;
    auto created = ask("CreateSession", [](const std::string& token) {
      return g_variant_new("(@a{sv})", options_with(token, [&](GVariantBuilder& o) {
                             g_variant_builder_add(&o, "{sv}", "session_handle_token",
                                                   g_variant_new_string(token.c_str()));
                           }));
    });
    if (!created) return fail("CreateSession", created.error());
    const gchar* handle = nullptr;
    if (created->code != 0 || !g_variant_lookup(created->results.get(), "session_handle", "&s", &handle) || !handle) {
      return fail("CreateSession", "no session (response " + std::to_string(created->code) + ")");
    }
    // Copied, because `handle` points into the results of `created`.
    session.handle = handle;
    auto give_up = [&](const char* step, const std::string& why) {
      close_session(bus, session.handle);
      return fail(step, why);
    };

    // Read afresh for each session, so a reopening sends the token that the latest Start stored.
    const std::string restore = token_->get();
    auto selected = ask("SelectSources", [&](const std::string& token) {
      return g_variant_new(
          "(o@a{sv})", session.handle.c_str(), options_with(token, [&](GVariantBuilder& o) {
            g_variant_builder_add(&o, "{sv}", "types", g_variant_new_uint32(kMonitorSource));
            g_variant_builder_add(&o, "{sv}", "multiple", g_variant_new_boolean(FALSE));
            g_variant_builder_add(&o, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
            // Without a kept token the option is left out altogether, and the desktop asks the
            // person.
            if (!restore.empty()) {
              g_variant_builder_add(&o, "{sv}", "restore_token", g_variant_new_string(restore.c_str()));
            }
          }));
    });
    if (!selected) return give_up("SelectSources", selected.error());
    if (selected->code != 0) return give_up("SelectSources", "response " + std::to_string(selected->code));

    // Here the desktop asks the person which screen to share (unless the restore token answers for them).
    auto started = ask("Start", [&](const std::string& token) {
      return g_variant_new("(os@a{sv})", session.handle.c_str(), "", options_with(token));
    });
    if (!started) return give_up("Start", started.error());
    // Bypasses give_up, which would report Failed and make loop() put the same question to the
    // person again after the delay.
    if (started->code == 1) {
      close_session(bus, session.handle);
      return make_err(CastFailure::Refused);
    }
    if (started->code != 0) return give_up("Start", "response " + std::to_string(started->code));
    const gchar* next_token = nullptr;
    // Stored before the streams are looked at, so the person's answer is kept even if a later step
    // fails.
    if (g_variant_lookup(started->results.get(), "restore_token", "&s", &next_token) && next_token) {
      token_->set(next_token);
    }
    // Gives a reference of our own, or null when the entry is missing or of another type; each
    // path below has to drop it.
    GVariant* streams = g_variant_lookup_value(started->results.get(), "streams", G_VARIANT_TYPE("a(ua{sv})"));
    if (!streams || g_variant_n_children(streams) == 0) {
      if (streams) g_variant_unref(streams);
      return give_up("Start", "no stream");
    }
    GVariant* options = nullptr;
    // Only the first stream is used, as "multiple" was false. For [(42, {...})] the node becomes
    // 42; the properties come with a reference of their own and are dropped unread.
    g_variant_get_child(streams, 0, "(u@a{sv})", &session.node, &options);
    g_variant_unref(options);
    g_variant_unref(streams);

    GUnixFDList* fds = nullptr;
    portal::GErrorText e;
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE_VARDICT);
    // Descriptors travel beside a D-Bus message, not in it: the reply holds just an index into
    // `fds`, so (0) means the list's first descriptor.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, portal::kBusName, portal::kObjectPath, kScreenCastInterface, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", session.handle.c_str(), &empty), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, portal::kCallTimeoutMs, nullptr, &fds, nullptr, &e.error);
    if (!reply) return give_up("OpenPipeWireRemote", e.text());
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (fds) {
      // Returns a duplicate, which stays open after the list is released, or -1 on failure, which
      // the check below catches.
      session.fd = g_unix_fd_list_get(fds, index, nullptr);
      g_object_unref(fds);
    }
    if (session.fd < 0) return give_up("OpenPipeWireRemote", "no descriptor");
    return session;
  }

  // Waits on this thread's context until `done` holds or `limit` (none: no limit) has passed.
  void wait(GMainContext* context, const std::function<bool()>& done, std::optional<std::chrono::milliseconds> limit) {
    // `done` is looked at again only after the context has dispatched something or been woken, so
    // whatever makes it true must also wake the context.
    bool timed_out = false;
    GSource* timer = nullptr;
    if (limit) {
      timer = g_timeout_source_new(static_cast<guint>(limit->count()));
      g_source_set_callback(
          timer,
          [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &timed_out, nullptr);
      g_source_attach(timer, context);
    }
    while (!done() && !timed_out && !abort_.aborted()) g_main_context_iteration(context, TRUE);
    // The timer's callback writes to `timed_out` on this stack frame, so the source must be gone
    // before returning. Destroying it after it has fired does no harm; the unref drops the
    // reference from its creation.
    if (timer) {
      g_source_destroy(timer);
      g_source_unref(timer);
    }
  }

  // `data` is the `closed` flag of the current round in loop().
  static void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer data) {
    *static_cast<bool*>(data) = true;
  }

  void run() {
    portal::with_own_context([this](GMainContext* context) {
      // abort_ is tied to the context just while loop() runs on it, so a later stop() has no ended
      // context to reach.
      abort_.attach(context);
      loop(context);
      abort_.detach();
      return 0;
    });
  }

  // Each round opens a session and its stream, waits for the end, and tears both down. It returns
  // on an abort, on a refusal or when the session bus cannot be reached; since frame() starts the
  // thread once, this object then gives no more frames.
  void loop(GMainContext* context) {
    auto bus = portal::connect_session_bus();
    if (!bus) {
      VOX_LOG_WARN(kScreenTarget, "[SCREEN] Screen sharing cannot reach the portal: {}", bus.error());
      return;
    }
    while (!abort_.aborted()) {
      auto session = open_session(context, bus->get());
      if (!session) {
        if (session.error() == CastFailure::Refused) {
          VOX_LOG_WARN(kScreenTarget, "[SCREEN] The desktop did not allow screen sharing: no frames this session");
          return;
        }
        if (session.error() == CastFailure::Stopped) return;
        // A condition that never holds turns wait() into a sleep that an abort can cut short.
        wait(
            context, [] { return false; }, limits_.reopen_delay);
        continue;
      }
      bool closed = false;
      // Subscribed before the stream is opened, so a session closed during the opening is noticed
      // by the first wait.
      const guint subscription = g_dbus_connection_signal_subscribe(
          bus->get(), portal::kBusName, portal::kSessionInterface, "Closed", session->handle.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_closed, &closed, nullptr);
      // The callback runs on the stream's thread and merely wakes this one, which then checks the
      // state itself. GLib remembers a wakeup sent while the context is not blocking, so a frame
      // arriving just before the wait blocks is not missed.
      auto stream = PipeWireVideoStream::open(
          session->fd, session->node, [context] { g_main_context_wakeup(context); },
          VideoStreamLimits{limits_.max_side});
      if (!stream) {
        VOX_LOG_WARN(kScreenTarget, "[SCREEN] Screen sharing: the stream cannot be opened: {}", stream.error());
      } else {
        VOX_LOG_INFO(kScreenTarget, "[SCREEN] Screen sharing stream opened (node {})", session->node);
        // Stays valid after the move into stream_, because only this thread ever empties stream_.
        // That is why the waits below can use it without mutex_.
        PipeWireVideoStream* s = stream->get();
        {
          std::lock_guard lock(mutex_);
          stream_ = std::move(stream).value();
        }
        // First a limited wait for a sign of life, then, once a frame has come, an unlimited one
        // for the end. With the default limits a silent stream is dropped after 10 s and its
        // session asked for again 2 s later.
        wait(
            context, [&] { return closed || s->lost() || s->has_frame(); }, limits_.first_frame_limit);
        if (s->has_frame()) {
          wait(
              context, [&] { return closed || s->lost(); }, std::nullopt);
        } else if (!closed && !s->lost() && !abort_.aborted()) {
          VOX_LOG_WARN(kScreenTarget, "[SCREEN] Screen sharing stream gave no frame within the time limit");
        }
        // Taken out under the lock but destroyed outside it, so frame() sees an empty stream_ at
        // once and is not held up by the stream's teardown. `s` must not be used after this.
        std::unique_ptr<PipeWireVideoStream> ended;
        {
          std::lock_guard lock(mutex_);
          ended = std::move(stream_);
        }
        ended.reset();
      }
      // Must come before `closed` goes out of scope, as the handler writes to it.
      g_dbus_connection_signal_unsubscribe(bus->get(), subscription);
      // A session that the portal has closed itself needs no Close. The abort check comes after
      // this, so stopping closes the session too.
      if (!closed) close_session(bus->get(), session->handle);
      if (abort_.aborted()) return;
      VOX_LOG_WARN(kScreenTarget, "[SCREEN] Screen sharing stream lost; opening it again");
      wait(
          context, [] { return false; }, limits_.reopen_delay);
    }
  }

  // Shared with the source and its other watchers; shared ownership lets this object outlive the
  // source.
  std::shared_ptr<KeptRestoreToken> token_;
  PortalScreenLimits limits_;
  portal::WaitAbort abort_;
  // Guards started_, stream_ and the starting of thread_.
  std::mutex mutex_;
  bool started_ = false;
  std::unique_ptr<PipeWireVideoStream> stream_;
  std::thread thread_;
};

class PortalScreenSource final : public ScreenSource {
 public:
  PortalScreenSource(PortalScreenLimits limits, const fs::path& restore_token_file)
      : limits_(limits),
        token_(std::make_shared<KeptRestoreToken>(restore_token_file, limits.max_restore_token_bytes)) {}
  std::string name() const override { return "the desktop's portal"; }

  // busy_ stays held until the picture is decoded and fitted, including the time the person takes
  // to answer; a second caller gets kBusy at once instead of queueing.
  Result<Image, std::string> screenshot() override {
    // One request at a time: a second click while the desktop asks the person does not stack up another dialog.
    std::unique_lock lock(busy_, std::try_to_lock);
    if (!lock.owns_lock()) return make_err(std::string(screen_errors::kBusy));
    return portal::with_own_context(
        [this](GMainContext* context) { return screenshot_through_portal(context, limits_); });
  }

  // Asks nothing of the desktop yet: the session is opened by the first frame() call.
  std::shared_ptr<ScreenFrames> watch() override { return std::make_shared<PortalFrames>(token_, limits_); }

 private:
  PortalScreenLimits limits_;
  std::mutex busy_;
  std::shared_ptr<KeptRestoreToken> token_;
};

}  // namespace

// Resolves the parent folder only, so a symbolic link is judged by where it lies, not by its
// target. With XDG_RUNTIME_DIR=/run/user/1000, /run/user/1000/shot.png is temporary and
// /run/user/1000/doc/ab/shot.png is not. The "doc" test returns first, so it wins even if $TMPDIR
// covers that folder.
bool in_temporary_place(const std::string& path) {
  const fs::path folder = real_folder(fs::path(path).parent_path());
  std::vector<fs::path> places{"/tmp", "/var/tmp"};
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) places.emplace_back(tmp);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const fs::path run = real_folder(runtime);
    // Files under the document portal are the person's own files seen through it.
    if (under(folder, run / "doc")) return false;
    places.push_back(run);
  }
  for (const fs::path& place : places) {
    // The places are resolved like the folder was, so a /tmp that is itself a link still matches.
    if (under(folder, real_folder(place))) return true;
  }
  return false;
}

std::shared_ptr<ScreenSource> portal_screen_source(PortalScreenLimits limits, const fs::path& restore_token_file) {
  return std::make_shared<PortalScreenSource>(limits, restore_token_file);
}

}  // namespace voxantra
