// The baseline for channel delivery: a bare WebKitGTK program that, asked
// by a script message, delivers the same messages as the bridge's channel.
// Mode `fetch` (the default) uses the same scripts: small messages pushed by
// script, large ones (JSON of 8,192 bytes or more, bytes of 1,024 or more)
// pulled by the page from the program's custom scheme. Mode `inline`
// pushes every message by script, large ones included. Prints the page's
// results as one JSON line.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "bench/channel/channel_messages.h"
#include "bench/common/bare_channel_delivery.h"
#include "bench/common/bare_page_run.h"
#include "bench/common/bare_scheme_answer.h"

namespace {

constexpr const char kHarness[] = R"js(
  ;(function () {
    const callbacks = new Map()
    let next = 1
    window.__QUARN_INTERNALS__ = {
      transformCallback(callback) { const id = next++; callbacks.set(id, callback); return id },
      runCallback(id, data) { const callback = callbacks.get(id); if (callback) callback(data) }
    }
  })()
  window.__bareDeliver = (id, data) => window.__QUARN_INTERNALS__.runCallback(id, data)
  function stream(kind, count, callbackId) {
    window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ kind, count, id: callbackId }))
    return Promise.resolve(null)
  }
)js";

std::string deliver_script(std::uint64_t id, std::size_t index, const std::string& message) {
  return "window.__QUARN_INTERNALS__.runCallback(" + std::to_string(id) +
         ", { message: " + message + ", index: " + std::to_string(index) + " })";
}

// Large messages waiting for the page's fetch, by data id (main thread only).
bool g_fetch_large = true;
vq::bench::FetchedMessages g_fetched;

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0) {
    return vq::bench::answer(request, {}, "text/plain");
  }
  g_fetched.answer_fetch(request);
}

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  auto request = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!request.is_object()) return;
  const std::string kind = request.value("kind", "");
  const auto count = request.value("count", std::size_t{0});
  const auto id = request.value("id", std::uint64_t{0});
  for (std::size_t n = 0; n < count; ++n) {
    if (kind == "small") {
      evaluate(view, deliver_script(id, n, vq::bench::small_json_message(n)));
    } else if (g_fetch_large) {
      if (kind == "json") {
        const std::string text = vq::bench::large_json_message(n);
        evaluate(view, g_fetched.keep({text.begin(), text.end()}, "application/json", id, n));
      } else {
        evaluate(view, g_fetched.keep(vq::bench::large_bytes_message(n), "application/octet-stream",
                                      id, n));
      }
    } else if (kind == "json") {
      evaluate(view, deliver_script(id, n, vq::bench::large_json_message(n)));
    } else {
      evaluate(view,
               deliver_script(id, n,
                              "new Uint8Array(" +
                                  vq::bench::byte_array_json(vq::bench::large_bytes_message(n)) +
                                  ").buffer"));
    }
  }
  evaluate(view, "window.__QUARN_INTERNALS__.runCallback(" + std::to_string(id) +
                     ", { end: true, index: " + std::to_string(count) + " })");
}

}  // namespace

int main(int argc, char** argv) {
  g_fetch_large = !(argc > 1 && std::string(argv[1]) == "inline");
  gtk_init(&argc, &argv);
  vq::bench::register_bare_scheme(on_scheme);
  vq::bench::PageServer server(std::string(kHarness) + vq::bench::kBareFetchScript, "");
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  WebKitWebView* view = vq::bench::bare_view_with_messages(G_CALLBACK(on_message));
  return vq::bench::run_bare_page(server, view);
}
