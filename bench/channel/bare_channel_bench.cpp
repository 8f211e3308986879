// The baseline for channel delivery: a bare WebKitGTK program that, asked
// by a script message, evaluates the same delivery scripts in the page for
// every message that the bridge's channel pushes by script, large ones
// included. Prints the page's results as one JSON line.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "bench/channel/channel_messages.h"
#include "bench/common/bare_page_run.h"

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
  function stream(kind, count, callbackId) {
    window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ kind, count, id: callbackId }))
    return Promise.resolve(null)
  }
)js";

std::string byte_array_json(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

std::string deliver_script(std::uint64_t id, std::size_t index, const std::string& message) {
  return "window.__QUARN_INTERNALS__.runCallback(" + std::to_string(id) +
         ", { message: " + message + ", index: " + std::to_string(index) + " })";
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
    } else if (kind == "json") {
      evaluate(view, deliver_script(id, n, vq::bench::large_json_message(n)));
    } else {
      evaluate(view,
               deliver_script(id, n,
                              "new Uint8Array(" +
                                  byte_array_json(vq::bench::large_bytes_message(n)) + ").buffer"));
    }
  }
  evaluate(view, "window.__QUARN_INTERNALS__.runCallback(" + std::to_string(id) +
                     ", { end: true, index: " + std::to_string(count) + " })");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  vq::bench::PageServer server(kHarness, "");
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), view);

  return vq::bench::run_bare_page(server, view);
}
