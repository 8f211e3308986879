#include "window_shell/gtk/gtk_uri_scheme.h"

#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "window_shell/gtk/glib_ptr.h"

namespace vq::window_shell::gtk {

namespace {

constexpr const char kLabelKey[] = "vq-webview-label";

// Runs `fn` on the main thread: at once when called there, otherwise queued
// on the default main context.
void invoke_on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A reference to the pending request, released on the main thread, where
// WebKit objects live: by the answer, which runs there, or else by the last
// owner (a responder dropped on a worker without answering).
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request) : request_(request) {
    g_object_ref(request);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() {
    if (WebKitURISchemeRequest* request = request_.exchange(nullptr)) {
      invoke_on_main([request] { g_object_unref(request); });
    }
  }
  // Main thread only: finishes the request with `answer` and lets it go, so
  // the owner that drops this last (often a worker) has nothing to hand back.
  void finish_and_release(UriSchemeResponse answer);

 private:
  std::atomic<WebKitURISchemeRequest*> request_;
};

void finish(WebKitURISchemeRequest* request, UriSchemeResponse answer) {
  // The engine reads the body from the vector itself, without a copy.
  const auto size = static_cast<gint64>(answer.body.size());
  auto* owned = new std::vector<uint8_t>(std::move(answer.body));
  GUniquePtr<GBytes> bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, owned));
  GPtr<GInputStream> stream =
      GPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GPtr<WebKitURISchemeResponse> response =
      GPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  if (!answer.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The engine keeps the content type apart from the header list; pages
  // read it from the headers, so it goes there too.
  if (!answer.content_type.empty() && !answer.headers.get("Content-Type")) {
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void PendingRequest::finish_and_release(UriSchemeResponse answer) {
  if (WebKitURISchemeRequest* request = request_.exchange(nullptr)) {
    finish(request, std::move(answer));
    g_object_unref(request);
  }
}

std::vector<uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<uint8_t> body;
  GPtr<GInputStream> stream =
      GPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  // The engine hands the body over from memory, so reading does not block.
  uint8_t chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), chunk, sizeof(chunk), nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

struct SchemeData {
  UriSchemeHandler handler;
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<SchemeData*>(data);
  UriSchemeRequest r;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  r.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<Headers*>(out)->add(name, value);
        },
        &r.headers);
  }
  r.body = read_body(request);
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    r.webview_label = webview_label(view);
  }

  auto pending = std::make_shared<PendingRequest>(request);
  UriSchemeResponder responder(
      [pending](UriSchemeResponse answer) {
        invoke_on_main([pending, answer = std::move(answer)]() mutable {
          pending->finish_and_release(std::move(answer));
        });
      },
      [] {
        UriSchemeResponse dropped;
        dropped.status = 500;
        dropped.content_type = "text/plain";
        const std::string text = "the request was dropped without a response";
        dropped.body.assign(text.begin(), text.end());
        return dropped;
      });
  scheme->handler(std::move(r), std::move(responder));
}

}  // namespace

std::string webview_label(WebKitWebView* view) {
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  return label ? label : "";
}

void set_webview_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strdup(label.c_str()), g_free);
}

void register_uri_scheme(WebKitWebContext* context, const std::string& scheme,
                         UriSchemeHandler handler) {
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, new SchemeData{std::move(handler)},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vq::window_shell::gtk
