/*
 * Connects WebKitWebDriver to the host's existing view and gives in-process tests a probe into the
 * same page. Both sides share Live, whose window and view become null when the window is
 * destroyed, so they are read at the moment of use on the main thread. The probe's calls come from
 * another thread: they hand work to the main thread, and those with a result wait on a future.
 */
#include "host/webkit_automation.h"

#include <chrono>
#include <future>
#include <string>

#include "host/gtk_support.h"

namespace voxantra {
namespace {

// A page that never answers a probe's script fails the caller after this long instead of hanging it.
constexpr auto kScriptAnswerLimit = std::chrono::seconds(20);

// A driver asking for a web view gets the one already on screen instead of a new one.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer live) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Voxantra");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) { return static_cast<Live*>(p)->view; }), live);
}

// run_script must not be called on the main thread: its wait would block the loop that delivers
// the answer, and the call would end at the time limit.
class WebkitProbe final : public PageProbe {
 public:
  WebkitProbe(std::shared_ptr<Live> live, std::shared_ptr<std::optional<PhysicalPosition>> shown_at)
      : live_(std::move(live)), shown_at_(std::move(shown_at)) {}

  Result<std::string, std::string> run_script(const std::string& body) override {
    using Answer = std::shared_ptr<std::promise<Result<std::string, std::string>>>;
    // Shared, because a caller that times out leaves while the script's callback may still set the
    // value later.
    auto promise = std::make_shared<std::promise<Result<std::string, std::string>>>();
    auto answer = promise->get_future();
    on_main_thread([live = live_, body, promise] {
      if (!live->view) return promise->set_value(make_err(std::string("the page is gone")));
      // The result travels as JSON: a body of "return 1 + 1;" gives 2, and a string keeps its
      // quotes. The line break before the closing brace keeps a trailing // comment in the body
      // from swallowing it.
      std::string wrapped = "return JSON.stringify(await (async () => {" + body + "\n})());";
      webkit_web_view_call_async_javascript_function(
          live->view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer p) {
            // Takes back the shared pointer that was boxed to pass through the C callback's void
            // pointer.
            auto owned = take_box<Answer>(p);
            GError* raw = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
            GErrorPtr error(raw);
            if (!value) {
              (*owned)->set_value(make_err(std::string(error ? error->message : "script failed")));
              return;
            }
            GRef<JSCValue> held(value);
            // A body that returns nothing makes JSON.stringify give undefined, which is passed on
            // as the JSON text null.
            std::string text = jsc_value_is_undefined(value) ? "null" : GText(jsc_value_to_string(value)).get();
            (*owned)->set_value(std::move(text));
          },
          box<Answer>(promise));
    });
    if (answer.wait_for(kScriptAnswerLimit) != std::future_status::ready) {
      return make_err(std::string("the page did not answer within 20 s"));
    }
    return answer.get();
  }

  // Does not wait for the window to go, and the page's close handler may still refuse.
  void request_close() override {
    on_main_thread([live = live_] {
      if (live->window) gtk_window_close(live->window);
    });
  }

  // The position is written on the main thread, so it is read there too. It is empty until the
  // window has been mapped, and this wait has no time limit.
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

}  // namespace

// Only the address of `live` is stored, so this may run before the view exists; the view is looked
// up when the driver asks for it.
void allow_automation(WebKitWebContext* context, Live& live) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), &live);
}

// gtk_window_close raises delete-event, so this takes the same path as a user's close. The window
// is already null if it was destroyed first.
void close_window_with_page(WebKitWebView* view, Live& live) {
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) {
                     auto* state = static_cast<Live*>(p);
                     if (state->window) gtk_window_close(state->window);
                   }),
                   &live);
}

std::unique_ptr<PageProbe> make_page_probe(std::shared_ptr<Live> live,
                                           std::shared_ptr<std::optional<PhysicalPosition>> shown_at) {
  return std::make_unique<WebkitProbe>(std::move(live), std::move(shown_at));
}

}  // namespace voxantra
