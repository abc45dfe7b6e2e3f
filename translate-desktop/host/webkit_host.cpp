// The GTK3 + WebKitGTK backend of the desktop host: one window, one web view, the app scheme serving the embedded
// assets, the page bridge and the host operations. GTK and WebKit are touched on the main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/chosen_paths.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "host/asset_server.h"
#include "host/automation_dialogs.h"
#include "host/bridge_script.h"
#include "host/capability.h"
#include "host/own_window_registration.h"
#include "host/page_bridge.h"
#include "host/page_queue.h"
#include "host/web_host.h"

namespace voxantra {
namespace {

constexpr const char* kScheme = "voxantra";
constexpr std::string_view kOrigin = "voxantra://localhost";

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// Runs `fn` on the GTK main thread, later (never inside the caller's stack).
void on_main_thread(std::function<void()> fn) {
  auto* box = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// What the window and the page are while they exist; cleared on destruction so late callbacks find nothing.
struct Live {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // The last primary-button press on the page, for a drag of the frameless window.
  struct Press {
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> press;
  // Kept from the window's state events, readable from any thread.
  std::atomic<bool> fullscreen{false};
  std::atomic<bool> maximized{false};
  // The page has close-request handlers (main thread only).
  bool close_to_page = false;
  // When the page's process last ended and the page was loaded again (main thread only; monotonic microseconds).
  std::optional<gint64> reloaded_after_crash_at;
};

class GtkHostOperations final : public HostOperations {
 public:
  explicit GtkHostOperations(std::shared_ptr<Live> live) : live_(std::move(live)) {}

  void close_window() override {
    on_main_thread([live = live_] {
      if (live->window) gtk_window_close(live->window);
    });
  }
  void minimize_window() override {
    on_main_thread([live = live_] {
      if (live->window) gtk_window_iconify(live->window);
    });
  }
  void set_fullscreen(bool fullscreen) override {
    on_main_thread([live = live_, fullscreen] {
      if (!live->window) return;
      if (fullscreen) gtk_window_fullscreen(live->window);
      else gtk_window_unfullscreen(live->window);
    });
  }

  void toggle_maximize() override {
    on_main_thread([live = live_] {
      if (!live->window) return;
      if (gtk_window_is_maximized(live->window)) gtk_window_unmaximize(live->window);
      else gtk_window_maximize(live->window);
    });
  }
  bool is_fullscreen() override { return live_->fullscreen.load(); }
  bool is_maximized() override { return live_->maximized.load(); }
  void destroy_window() override {
    on_main_thread([live = live_] {
      if (live->window) gtk_widget_destroy(GTK_WIDGET(live->window));
    });
  }
  void send_close_requests_to_page(bool on) override {
    on_main_thread([live = live_, on] { live->close_to_page = on; });
  }

  void start_window_drag() override {
    on_main_thread([live = live_] {
      if (!live->window || !live->press) return;
      gtk_window_begin_move_drag(live->window, 1, live->press->x_root, live->press->y_root, live->press->time);
    });
  }

  void message_dialog(MessageDialogRequest request, std::function<void()> done) override {
    on_main_thread([live = live_, request = std::move(request), done = std::move(done)] {
      GtkMessageType type = request.kind == "error"     ? GTK_MESSAGE_ERROR
                            : request.kind == "warning" ? GTK_MESSAGE_WARNING
                                                        : GTK_MESSAGE_INFO;
      GtkWidget* dialog = gtk_message_dialog_new(live->window, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                                 request.message.c_str());
      if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
      auto* box = new std::function<void()>(done);
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer p) {
            (*static_cast<std::function<void()>*>(p))();
            gtk_widget_destroy(GTK_WIDGET(d));
          }),
          box, [](gpointer p, GClosure*) { delete static_cast<std::function<void()>*>(p); }, GConnectFlags(0));
      gtk_widget_show(dialog);
    });
  }

  void open_dialog(FileDialogRequest request,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    on_main_thread([live = live_, request = std::move(request), done = std::move(done)] {
      auto action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
      run_file_chooser(live->window, action, request, [done](GtkFileChooser* chooser, bool accepted) {
        if (!accepted) return done(std::nullopt);
        std::vector<std::string> paths;
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* f = files; f; f = f->next) {
          paths.emplace_back(static_cast<char*>(f->data));
          chosen_paths::remember(paths.back());  // the file commands accept only what the user picked
          g_free(f->data);
        }
        g_slist_free(files);
        done(std::move(paths));
      });
    });
  }

  void save_dialog(FileDialogRequest request, std::function<void(std::optional<std::string>)> done) override {
    on_main_thread([live = live_, request = std::move(request), done = std::move(done)] {
      run_file_chooser(live->window, GTK_FILE_CHOOSER_ACTION_SAVE, request,
                       [done](GtkFileChooser* chooser, bool accepted) {
                         GText name(accepted ? gtk_file_chooser_get_filename(chooser) : nullptr);
                         if (name) chosen_paths::remember(name.get());
                         done(name ? std::optional<std::string>(name.get()) : std::nullopt);
                       });
    });
  }

  Status<std::string> open_url(const std::string& url) override {
    if (!external_url_allowed(url)) return make_err(url_not_allowed_text(url));
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
      GErrorPtr error(raw);
      return make_err("Failed to open " + url + ": " + (error ? error->message : "unknown error"));
    }
    return ok_unit();
  }

 private:
  using ChooserDone = std::function<void(GtkFileChooser*, bool accepted)>;

  static void run_file_chooser(GtkWindow* parent, GtkFileChooserAction action, const FileDialogRequest& request,
                               ChooserDone done) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), parent, action,
                                    nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!request.default_path.empty()) {
      GText dir(g_path_get_dirname(request.default_path.c_str()));
      GText base(g_path_get_basename(request.default_path.c_str()));
      if (g_path_is_absolute(request.default_path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir.get());
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, base.get());
    }
    auto* box = new ChooserDone(std::move(done));
    g_signal_connect_data(
        native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
          (*static_cast<ChooserDone*>(p))(GTK_FILE_CHOOSER(d), response == GTK_RESPONSE_ACCEPT);
          g_object_unref(d);
        }),
        box, [](gpointer p, GClosure*) { delete static_cast<ChooserDone*>(p); }, GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  }

  std::shared_ptr<Live> live_;
};

class GtkMainWindow final : public AppWindow {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(window) {}

  std::optional<PhysicalSize> monitor_size() override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor) return std::nullopt;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return PhysicalSize{geometry.width * scale, geometry.height * scale};
  }

  std::optional<PhysicalSize> outer_size() override {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return std::nullopt;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    int scale = gdk_window_get_scale_factor(gdk);
    if (frame.width <= 1 || frame.height <= 1) return std::nullopt;  // not laid out yet
    return PhysicalSize{frame.width * scale, frame.height * scale};
  }

  void set_position(PhysicalPosition position) override {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    gtk_window_move(window_, position.x / scale, position.y / scale);
  }

  void show() override { gtk_widget_show(GTK_WIDGET(window_)); }
  void set_focus() override { gtk_window_present(window_); }

 private:
  GtkWindow* window_;
};

class WebkitHost;

class WebkitProbe final : public PageProbe {
 public:
  WebkitProbe(std::shared_ptr<Live> live, std::shared_ptr<std::optional<PhysicalPosition>> shown_at)
      : live_(std::move(live)), shown_at_(std::move(shown_at)) {}

  Result<std::string, std::string> run_script(const std::string& body) override {
    auto promise = std::make_shared<std::promise<Result<std::string, std::string>>>();
    auto answer = promise->get_future();
    on_main_thread([live = live_, body, promise] {
      if (!live->view) return promise->set_value(make_err(std::string("the page is gone")));
      std::string wrapped = "return JSON.stringify(await (async () => {" + body + "\n})());";
      auto* box = new std::shared_ptr<std::promise<Result<std::string, std::string>>>(promise);
      webkit_web_view_call_async_javascript_function(
          live->view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer p) {
            std::unique_ptr<std::shared_ptr<std::promise<Result<std::string, std::string>>>> owned(
                static_cast<std::shared_ptr<std::promise<Result<std::string, std::string>>>*>(p));
            GError* raw = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
            GErrorPtr error(raw);
            if (!value) {
              (*owned)->set_value(make_err(std::string(error ? error->message : "script failed")));
              return;
            }
            GRef<JSCValue> held(value);
            std::string text = jsc_value_is_undefined(value) ? "null" : GText(jsc_value_to_string(value)).get();
            (*owned)->set_value(std::move(text));
          },
          box);
    });
    // A page that never answers fails the caller instead of hanging it.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      return make_err(std::string("the page did not answer within 20 s"));
    }
    return answer.get();
  }

  void request_close() override {
    on_main_thread([live = live_] {
      if (live->window) gtk_window_close(live->window);
    });
  }

  std::optional<PhysicalPosition> position_when_shown() override {
    auto promise = std::make_shared<std::promise<std::optional<PhysicalPosition>>>();
    auto answer = promise->get_future();
    on_main_thread([shown = shown_at_, promise] { promise->set_value(*shown); });
    return answer.get();
  }

 private:
  std::shared_ptr<Live> live_;
  std::shared_ptr<std::optional<PhysicalPosition>> shown_at_;
};

class WebkitHost final : public AppHost {
 public:
  WebkitHost(App& app, AppContext context, WebHostOptions options, InvokeHandler handler)
      : app_(app),
        context_(std::move(context)),
        options_(std::move(options)),
        live_(std::make_shared<Live>()),
        shown_at_(std::make_shared<std::optional<PhysicalPosition>>()),
        server_(*context_.assets, context_.hosts) {
    // The queue's wake reaches the queue weakly: a page that is gone drains and drops, a host that is gone does nothing.
    auto slot = std::make_shared<std::weak_ptr<PageQueue>>();
    queue_ = std::make_shared<PageQueue>([live = live_, slot] {
      on_main_thread([live, slot] {
        if (auto queue = slot->lock()) deliver(*live, *queue);
      });
    });
    *slot = queue_;
    app_.events = std::make_shared<PageEmitter>(queue_);
    operations_ = std::make_shared<GtkHostOperations>(live_);
    // A test driver cannot press native dialogs: under automation they answer by themselves.
    if (options_.automation) app_.host = automation_dialogs(operations_, test_save_path_from_environment());
    else app_.host = operations_;
    bridge_ = std::make_unique<PageBridge>(app_, std::move(handler), queue_);
  }

  int run(App& app, const HostHooks& hooks) override {
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fputs("error while running the application: cannot open the display\n", stderr);
      std::abort();
    }
    hooks_ = &hooks;
    build_window();
    if (options_.on_probe) {
      probe_ = std::make_unique<WebkitProbe>(live_, shown_at_);
      options_.on_probe(*probe_);
    }
    GtkMainWindow main_window(live_->window);
    gtk_widget_realize(GTK_WIDGET(live_->window));
    publish_x11_window(GTK_WIDGET(live_->window));
    hooks.setup(app, &main_window);
    gtk_main();
    hooks_ = nullptr;
    return 0;
  }

 private:
  // Sends everything queued for the page as one batch, as data: the page function receives a string argument.
  static void deliver(Live& live, PageQueue& queue) {
    static const std::string kCall = "window." + std::string(kBridgeDeliver) + "(batch);";
    std::string batch = queue.drain();
    if (batch.empty() || !live.view) return;
    // The call refuses text that is not UTF-8 and would drop every answer and event of the batch with it.
    if (!g_utf8_validate(batch.data(), static_cast<gssize>(batch.size()), nullptr)) {
      batch = utf8::to_valid_lossy(batch);
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(batch.c_str()));
    webkit_web_view_call_async_javascript_function(
        live.view, kCall.c_str(), -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* raw = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
          GErrorPtr error(raw);
          if (value) g_object_unref(value);
          // A page that is (re)loading has no bridge yet: what was queued for the old page is dropped.
        },
        nullptr);
  }

  WebKitWebContext* make_context() {
    std::filesystem::path data = options_.data_dir.empty() ? default_web_data_dir() : options_.data_dir;
    std::filesystem::path cache = data / "cache";
    GRef<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
                     cache.c_str(), nullptr)));
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager.get());
    webkit_web_context_register_uri_scheme(web, kScheme, &WebkitHost::on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web), kScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(web, TRUE);
      g_signal_connect(web, "automation-started", G_CALLBACK(&WebkitHost::on_automation_started), this);
    }
    return web;
  }

  WebKitSettings* make_settings() {
    WebKitSettings* settings = webkit_settings_new();
    // A hidden or minimised page must keep its timers (the UI's heartbeat runs every 2 s).
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool found = false;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling") {
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
        found = true;
      }
    }
    webkit_feature_list_unref(features);
    if (!found) VOX_LOG_WARN(logging::target::kApp, "[HOST] HiddenPageDOMTimerThrottling is not a feature here");
    webkit_settings_set_enable_developer_extras(settings, options_.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    return settings;
  }

  WebKitUserContentManager* make_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto add = [&](std::string_view source) {
      std::string text(source);
      WebKitUserScript* script =
          webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    };
    add(bridge_script());
    for (const auto& extra : options_.extra_scripts) add(extra);
    std::string channel(kBridgeChannel);
    webkit_user_content_manager_register_script_message_handler(content, channel.c_str());
    std::string signal = "script-message-received::" + channel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&WebkitHost::on_page_message), this);
    return content;
  }

  void build_window() {
    web_context_.reset(make_context());
    GRef<WebKitSettings> settings(make_settings());
    GRef<WebKitUserContentManager> content(make_content_manager());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "settings",
                                              settings.get(), "user-content-manager", content.get(),
                                              "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                              nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(&WebkitHost::on_decide_policy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&WebkitHost::on_permission_request), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WebkitHost::on_web_process_terminated),
                     live_.get());
    g_signal_connect(view, "button-press-event", G_CALLBACK(&WebkitHost::on_button_press), this);
    // A new page starts without close-request handlers.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                       if (event == WEBKIT_LOAD_STARTED) static_cast<Live*>(p)->close_to_page = false;
                     }),
                     live_.get());
    if (options_.automation) {
      // The driver ends its session by closing the page: that closes the window, which ends the application.
      g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                         auto* live = static_cast<Live*>(p);
                         if (live->window) gtk_window_close(live->window);
                       }),
                       live_.get());
    }

    const WindowTable& table = context_.window;
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    std::string title(table.title);
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, table.width, table.height);
    GdkGeometry hints{};
    hints.min_width = table.min_width;
    hints.min_height = table.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(window, table.decorations);
    gtk_window_set_resizable(window, table.resizable);
    gtk_window_set_focus_on_map(window, table.focus);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    set_window_icon(window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&WebkitHost::on_delete_event), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&WebkitHost::on_destroy), this);
    g_signal_connect(window, "map-event", G_CALLBACK(&WebkitHost::on_map_event), this);
    g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer p) {
                       auto* live = static_cast<Live*>(p);
                       live->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                       live->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                       return FALSE;
                     }),
                     live_.get());
    live_->window = window;
    live_->view = view;

    std::string page = std::string(kOrigin) + "/" + std::string(table.page);
    webkit_web_view_load_uri(view, page.c_str());
  }

  void set_window_icon(GtkWindow* window) {
    std::string key(context_.icon_asset);
    auto bytes = context_.assets->load(key);
    if (!bytes) return;
    GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), bytes->data(), bytes->size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, icon);
    } else {
      gdk_pixbuf_loader_close(loader.get(), nullptr);
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<WebkitHost*>(self_ptr);
    auto served = self->server_.serve(webkit_uri_scheme_request_get_path(request));
    if (!served) {
      GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page shell is missing"));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    auto size = static_cast<gint64>(served->body.size());
    auto* body = new std::vector<std::uint8_t>(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               body);
    GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    if (!served->policy.empty()) {
      soup_message_headers_append(headers, "Content-Security-Policy", served->policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
    auto* self = static_cast<WebkitHost*>(self_ptr);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    GText text(jsc_value_to_string(value));
    self->bridge_->on_page_message(text.get());
  }

  // Navigation stays on our own origin; a clicked link to an allowed outside address opens in the system's handler.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    auto* self = static_cast<WebkitHost*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    bool own = target.starts_with(std::string(kOrigin) + "/") || target == kOrigin;
    if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Only a clicked link leaves the app; a script's navigation is refused even inside a user gesture.
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (!own && clicked && external_url_allowed(target) && self->app_.host) {
      auto opened = self->app_.host->open_url(std::string(target));
      if (!opened) VOX_LOG_WARN(logging::target::kApp, "[HOST] {}", opened.error());
    } else if (!own) {
      VOX_LOG_WARN(logging::target::kApp, "[HOST] Navigation to {} refused", logging::url_without_query(target));
    }
    return TRUE;
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<WebkitHost*>(self_ptr);
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
      self->live_->press = Live::Press{static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time};
    }
    return FALSE;  // the page sees every press
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // Nothing of the page answers any more: its close-request handlers are gone with it, so a close request closes
  // the window. The page is loaded again, unless its process ended again soon after the last such load.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer live_ptr) {
    auto* live = static_cast<Live*>(live_ptr);
    live->close_to_page = false;
    const gint64 now = g_get_monotonic_time();
    constexpr gint64 kCrashLoopUs = 10'000'000;
    const bool crash_loop = live->reloaded_after_crash_at && now - *live->reloaded_after_crash_at < kCrashLoopUs;
    VOX_LOG_ERROR(logging::target::kApp, "[HOST] The page's process ended (reason {}){}", static_cast<int>(reason),
                  crash_loop ? "" : "; loading the page again");
    if (crash_loop || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    live->reloaded_after_crash_at = now;
    webkit_web_view_reload(view);
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<WebkitHost*>(self_ptr);
    if (self->hooks_ && self->hooks_->window_event) self->hooks_->window_event(self->app_, WindowEvent::CloseRequested);
    // The application never refuses a close; the page's own close-request handlers decide when they are registered.
    if (self->live_->close_to_page) {
      self->app_.events->emit("close-requested", json::Value());
      return TRUE;
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget* widget, gpointer self_ptr) {
    withdraw_x11_window(widget);
    auto* self = static_cast<WebkitHost*>(self_ptr);
    if (self->hooks_ && self->hooks_->window_event) self->hooks_->window_event(self->app_, WindowEvent::Destroyed);
    self->live_->window = nullptr;
    self->live_->view = nullptr;
    gtk_main_quit();
  }

  static gboolean on_map_event(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<WebkitHost*>(self_ptr);
    if (!self->shown_at_->has_value()) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
      int scale = gtk_widget_get_scale_factor(widget);
      *self->shown_at_ = PhysicalPosition{frame.x * scale, frame.y * scale};
    }
    return FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Voxantra");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) {
                       return static_cast<WebkitHost*>(p)->live_->view;
                     }),
                     self_ptr);
  }

  App& app_;
  AppContext context_;
  WebHostOptions options_;
  std::shared_ptr<Live> live_;
  std::shared_ptr<std::optional<PhysicalPosition>> shown_at_;
  AssetServer server_;
  std::shared_ptr<PageQueue> queue_;
  std::shared_ptr<GtkHostOperations> operations_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<WebkitProbe> probe_;
  GRef<WebKitWebContext> web_context_;
  const HostHooks* hooks_ = nullptr;
};

}  // namespace

std::filesystem::path default_web_data_dir() {
  auto base = paths::data_folder();
  return base.value_or(std::filesystem::temp_directory_path()) / paths::kAppFolder / "webview";
}

void prefer_x11_backend() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) ::setenv("GDK_BACKEND", "x11", 0);
}

std::unique_ptr<AppHost> make_web_host(App& app, AppContext context, WebHostOptions options, InvokeHandler handler) {
  return std::make_unique<WebkitHost>(app, std::move(context), std::move(options), std::move(handler));
}

}  // namespace voxantra
