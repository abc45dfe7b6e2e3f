#include "host/webkit_page.h"

#include <malloc.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/utf8.h"
#include "host/bridge_script.h"
#include "host/capability.h"
#include "host/gtk_support.h"
#include "host/webkit_scheme.h"

namespace voxantra {
namespace {

// How soon after a reload a second end of the page's process counts as a crash loop (no further reload).
constexpr gint64 kCrashLoopUs = 10'000'000;
// How long after the page has loaded its first answers are taken to be over (see give_back_start_up_memory).
constexpr guint kStartUpSettledS = 5;

// Start-up frees much more than the window at rest keeps (the page's files as served, the first answers, the
// threads' first work); the allocator holds those pages until something asks for them again. Handing them back
// once keeps an application that stays open all day at what it needs at rest.
gboolean give_back_start_up_memory(gpointer) {
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

WebKitSettings* make_settings(bool automation) {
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
  // The page draws with the processor: on software GL (no GPU, a virtual machine, a remote desktop) the GPU
  // compositor's thread stops the page's process on an internal assertion every few minutes of a session, and the
  // page (a few canvases and text) needs nothing it offers.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return settings;
}

void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer bridge) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  GText text(jsc_value_to_string(value));
  static_cast<PageBridge*>(bridge)->on_page_message(text.get());
}

// A request for the page's next batch, answered later on the main thread with the batch as a string. A request
// that carries a call (any text but "") hands the call to the bridge first, so an answer given at once goes back
// with it.
struct PullTargets {
  PageBridge* bridge;
  PagePull* pull;
};

gboolean on_page_pull(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer targets) {
  auto [bridge, pull] = *static_cast<PullTargets*>(targets);
  if (value && jsc_value_is_string(value)) {
    GText text(jsc_value_to_string(value));
    if (text.get() && *text.get()) bridge->on_page_message(text.get());
  }
  std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                                      [](JSCContext* c) { g_object_unref(c); });
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 &webkit_script_message_reply_unref);
  pull->request([context, held](std::string batch) {
    // A text that is not UTF-8 would not reach the page at all, and every answer and event of the batch with it.
    if (!g_utf8_validate(batch.data(), static_cast<gssize>(batch.size()), nullptr)) {
      batch = utf8::to_valid_lossy(batch);
    }
    GRef<JSCValue> text(jsc_value_new_string(context.get(), batch.c_str()));
    webkit_script_message_reply_return_value(held.get(), text.get());
  });
  return TRUE;
}

WebKitUserContentManager* make_content_manager(const std::vector<std::string>& extra_scripts, PageBridge& bridge,
                                               PagePull& pull) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add = [&](std::string_view source) {
    std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add(bridge_script());
  for (const auto& extra : extra_scripts) add(extra);
  std::string channel(kBridgeChannel);
  webkit_user_content_manager_register_script_message_handler(content, channel.c_str());
  std::string signal = "script-message-received::" + channel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&on_page_message), &bridge);
  std::string pull_channel(kBridgePull);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, pull_channel.c_str(), nullptr);
  std::string pull_signal = "script-message-with-reply-received::" + pull_channel;
  g_signal_connect_data(
      content, pull_signal.c_str(), G_CALLBACK(&on_page_pull), new PullTargets{&bridge, &pull},
      [](gpointer targets, GClosure*) { delete static_cast<PullTargets*>(targets); }, G_CONNECT_DEFAULT);
  return content;
}

// Navigation stays on our own origin; a clicked link to an allowed outside address opens in the system's handler.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer app_ptr) {
  auto& app = *static_cast<App*>(app_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  bool own = is_own_origin(target);
  if (own && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Only a clicked link leaves the app; a script's navigation is refused even inside a user gesture.
  bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (!own && clicked && external_url_allowed(target) && app.host) {
    auto opened = app.host->open_url(std::string(target));
    if (!opened) VOX_LOG_WARN(logging::target::kApp, "[HOST] {}", opened.error());
  } else if (!own) {
    VOX_LOG_WARN(logging::target::kApp, "[HOST] Navigation to {} refused", logging::url_without_query(target));
  }
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Nothing of the page answers any more: its close-request handlers are gone with it, so a close request closes
// the window. The page is loaded again, unless its process ended again soon after the last such load.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer live_ptr) {
  auto* live = static_cast<Live*>(live_ptr);
  live->close_to_page = false;
  const gint64 now = g_get_monotonic_time();
  const bool crash_loop = live->reloaded_after_crash_at && now - *live->reloaded_after_crash_at < kCrashLoopUs;
  VOX_LOG_ERROR(logging::target::kApp, "[HOST] The page's process ended (reason {}){}", static_cast<int>(reason),
                crash_loop ? "" : "; loading the page again");
  if (crash_loop || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  live->reloaded_after_crash_at = now;
  webkit_web_view_reload(view);
}

}  // namespace

WebKitWebView* new_page_view(WebKitWebContext* context, bool automation, const std::vector<std::string>& extra_scripts,
                             PageBridge& bridge, PagePull& pull, App& app, Live& live) {
  GRef<WebKitSettings> settings(make_settings(automation));
  GRef<WebKitUserContentManager> content(make_content_manager(extra_scripts, bridge, pull));
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
                                            "user-content-manager", content.get(), "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &app);
  g_signal_connect(view, "permission-request", G_CALLBACK(&on_permission_request), nullptr);
  // First of the process's handlers: the reload that the next one starts must find the dead page's requests gone.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p) {
                     static_cast<PagePull*>(p)->page_gone();
                   }),
                   &pull);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), &live);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       g_timeout_add_seconds(kStartUpSettledS, &give_back_start_up_memory, nullptr);
                     }
                   }),
                   nullptr);
  // A new page starts without close-request handlers.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                     if (event == WEBKIT_LOAD_STARTED) static_cast<Live*>(p)->close_to_page = false;
                   }),
                   &live);
  // ... and asks for its batches anew: what was queued for the old page is dropped with its request (what was queued
  // after the old page's process ended waits for this one).
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                     if (event == WEBKIT_LOAD_STARTED) static_cast<PagePull*>(p)->reset();
                   }),
                   &pull);
  return view;
}

}  // namespace voxantra
