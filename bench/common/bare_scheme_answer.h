/*
 * Hands a byte vector to WebKit as a response without copying it, and registers the scheme whose
 * handlers finish their requests that way. Registration comes before the page loads, so its first
 * fetch finds a handler.
 */
#pragma once
// How the bare WebKitGTK baselines answer a custom-scheme request: the body
// with its type, readable by the page's origin.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vq::bench {

inline void answer(WebKitURISchemeRequest* request, std::vector<uint8_t> body, const char* type) {
  // On the heap because WebKit may read the stream after this function returns; the free function
  // deletes it with the last GBytes reference.
  auto* owned = new std::vector<uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  // The page's script reads this header to choose r.json() or r.arrayBuffer().
  soup_message_headers_append(headers, "Content-Type", type);
  // Takes ownership of the headers, so they are not freed below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The `bare` scheme, secure and open to the page's origin, answered by `handler`.
inline void register_bare_scheme(WebKitURISchemeRequestCallback handler) {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", handler, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  // Lets the http page's fetch() reach the scheme across origins, subject to the headers answer()
  // sends.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
}

}  // namespace vq::bench
