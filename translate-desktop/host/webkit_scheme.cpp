/*
 * Answers the web view's requests for the app's own scheme. WebKit hands each request to the
 * handler, which looks its path up in the asset server and replies with a memory stream, a status
 * and headers, or with a not-found error. The server travels as a raw user-data pointer, so
 * nothing here keeps it alive.
 */
#include "host/webkit_scheme.h"

#include <cstdint>
#include <string>
#include <vector>

#include "host/gtk_support.h"

namespace voxantra {
namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer server_ptr) {
  const auto& server = *static_cast<const AssetServer*>(server_ptr);
  auto served = server.serve(webkit_uri_scheme_request_get_path(request));
  if (!served) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the page shell is missing"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  using Body = std::vector<std::uint8_t>;
  // Read before the body is moved into its box on the next line.
  auto size = static_cast<gint64>(served->body.size());
  auto* body = static_cast<Body*>(box<Body>(std::move(served->body)));
  // The bytes point into the boxed body without copying it; the free function releases the box
  // once the last reference is gone.
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), &free_box<Body>, body);
  GRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so this one can go.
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

}  // namespace

void register_app_scheme(WebKitWebContext* context, AssetServer& server) {
  webkit_web_context_register_uri_scheme(context, kScheme, &on_scheme_request, &server, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);
}

bool is_own_origin(std::string_view uri) { return uri.starts_with(std::string(kOrigin) + "/") || uri == kOrigin; }

}  // namespace voxantra
