// The GTK3 + WebKitGTK host: one window holding one web view on the app's own origin, wired to the page bridge.
// This file puts the parts together and follows the window's life; the parts live in gtk_window (window operations,
// dialogs and the window), webkit_scheme (asset serving), webkit_page (the view and its bridge wiring) and
// webkit_automation (the test driver's hooks). GTK and WebKit are touched on the main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/paths.h"
#include "host/asset_server.h"
#include "host/automation_dialogs.h"
#include "host/gtk_support.h"
#include "host/gtk_window.h"
#include "host/own_window_registration.h"
#include "host/page_bridge.h"
#include "host/page_queue.h"
#include "host/profile_instance.h"
#include "host/theme_backdrop.h"
#include "host/web_host.h"
#include "host/webkit_automation.h"
#include "host/webkit_live.h"
#include "host/webkit_page.h"
#include "host/webkit_scheme.h"
#include "shell/page_events.h"

namespace voxantra {
namespace {

class WebkitHost final : public AppHost {
 public:
  WebkitHost(App& app, AppContext context, WebHostOptions options, InvokeHandler handler)
      : app_(app),
        context_(std::move(context)),
        options_(std::move(options)),
        live_(std::make_shared<Live>()),
        shown_at_(std::make_shared<std::optional<PhysicalPosition>>()),
        server_(*context_.assets, context_.hosts, fresh_nonce, [&app] {
          const auto config = app.state.app_config.get();
          return ShellSettings{config.theme, config.app_mode};
        }) {
    // The queue's wake reaches the page's standing request weakly: a host that is gone does nothing.
    auto slot = std::make_shared<std::weak_ptr<PagePull>>();
    queue_ = std::make_shared<PageQueue>([slot] {
      on_main_thread([slot] {
        if (auto pull = slot->lock()) pull->deliver();
      });
    });
    pull_ = std::make_shared<PagePull>(*queue_);
    *slot = pull_;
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
      return 1;
    }
    ProfileClaim claim = claim_profile(data_dir(), [live = live_] {
      if (live->window) gtk_window_present(live->window);
    });
    if (claim.kind != ProfileClaim::Kind::First) {
      std::fprintf(stderr, "%s\n", claim.message.c_str());
      return claim.kind == ProfileClaim::Kind::RaisedTheFirst ? 0 : 1;
    }
    profile_ = std::move(claim.hold);
    hooks_ = &hooks;
    build_window();
    if (options_.on_probe) {
      probe_ = make_page_probe(live_, shown_at_);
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
  std::filesystem::path data_dir() const {
    return options_.data_dir.empty() ? default_web_data_dir() : options_.data_dir;
  }

  WebKitWebContext* make_context() {
    std::filesystem::path data = data_dir();
    std::filesystem::path cache = data / "cache";
    GRef<WebKitWebsiteDataManager> manager(
        WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr)));
    WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager.get());
    register_app_scheme(web, server_);
    if (options_.automation) allow_automation(web, *live_);
    return web;
  }

  void build_window() {
    web_context_.reset(make_context());
    WebKitWebView* view =
        new_page_view(web_context_.get(), options_.automation, options_.extra_scripts, *bridge_, *pull_, app_, *live_);
    track_drag_presses(GTK_WIDGET(view), *live_);
    if (context_.window.resizable) track_resize_edges(GTK_WIDGET(view), *live_);
    if (options_.automation) close_window_with_page(view, *live_);

    const WindowTable& table = context_.window;
    GtkWindow* window = new_main_window(table, GTK_WIDGET(view), *context_.assets, context_.icon_asset, *live_);
    // Until the page paints: the stored theme's own backdrop, not the toolkit's light window and the view's white.
    if (auto backdrop = theme_backdrop(*context_.assets, app_.state.app_config.get().theme)) {
      GdkRGBA rgba;
      if (gdk_rgba_parse(&rgba, backdrop->c_str())) {
        set_window_backdrop(window, rgba);
        webkit_web_view_set_background_color(view, &rgba);
      }
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(&WebkitHost::on_delete_event), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&WebkitHost::on_destroy), this);
    g_signal_connect(window, "map-event", G_CALLBACK(&WebkitHost::on_map_event), this);
    live_->window = window;
    live_->view = view;

    std::string page = std::string(kOrigin) + "/" + std::string(table.page);
    webkit_web_view_load_uri(view, page.c_str());
  }

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<WebkitHost*>(self_ptr);
    // The application never refuses a close; the page's own close-request handlers decide when they are registered
    // and answer in time. The lesson ends only once the window really goes (its destruction tells the hook).
    if (self->live_->close_to_page) {
      self->app_.events->emit(page_events::kCloseRequested.name, json::Value());
      await_page_close_answer(*self->live_);
      return TRUE;
    }
    if (self->hooks_ && self->hooks_->window_event) self->hooks_->window_event(self->app_, WindowEvent::CloseRequested);
    return FALSE;
  }

  static void on_destroy(GtkWidget* widget, gpointer self_ptr) {
    withdraw_x11_window(widget);
    auto* self = static_cast<WebkitHost*>(self_ptr);
    if (self->hooks_ && self->hooks_->window_event) self->hooks_->window_event(self->app_, WindowEvent::Destroyed);
    stop_close_answer_timer(*self->live_);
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

  // Declared first, so the profile is released last, after the page's web storage has gone.
  std::unique_ptr<ProfileHold> profile_;
  App& app_;
  AppContext context_;
  WebHostOptions options_;
  std::shared_ptr<Live> live_;
  std::shared_ptr<std::optional<PhysicalPosition>> shown_at_;
  AssetServer server_;
  std::shared_ptr<PageQueue> queue_;
  std::shared_ptr<PagePull> pull_;  // after the queue it reads
  std::shared_ptr<GtkHostOperations> operations_;
  std::unique_ptr<PageBridge> bridge_;
  std::unique_ptr<PageProbe> probe_;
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
