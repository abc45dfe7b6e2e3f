// The peer of the app benchmarks: a GTK window with a web view showing one page, nothing else.
//   bare_webkit_window <uri> [--calls]
// With --calls the page may post to a message channel "calls" that answers each message with a small JSON text, as
// the application's host answers its page: the peer for what the page's fixed calls cost in the web engine itself.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

gboolean answer_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  g_free(jsc_value_to_string(value));
  JSCValue* answer =
      jsc_value_new_string(jsc_value_get_context(value), R"([{"kind":"reply","id":1,"ok":true,"value":null}])");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool calls = argc > 2 && std::strcmp(argv[2], "--calls") == 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 486, 929);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (calls) {
    g_signal_connect(content, "script-message-with-reply-received::calls", G_CALLBACK(answer_call), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "calls", nullptr);
  }
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  // Drawn as the application's page is, with the processor.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
