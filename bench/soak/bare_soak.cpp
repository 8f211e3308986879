// The soak's baseline: a bare WebKitGTK program doing the same work as
// Velquin in the soak, answering from its handlers, its web processes in the
// engine's sandbox like Velquin's. Trivial calls: fetch() of its custom
// scheme on page a, a script message answered by script on page b. Events:
// a message, answered after a dispatch script runs the page's listeners.
// Channels: small messages pushed by script, large ones pulled by the page
// from the custom scheme. The server samples this process. Prints the report
// as one JSON line.
//
// Usage: bare_soak [ROUNDS [DIVISOR]] (the totals divided by DIVISOR)

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/common/bare_channel_delivery.h"
#include "bench/common/bare_scheme_answer.h"
#include "bench/soak/soak_messages.h"
#include "bench/soak/soak_server.h"

namespace {

constexpr const char kHarness[] = R"js(
  const pending = new Map()
  const channels = new Map()
  const listeners = new Map()
  let next = 1
  window.__bare = (id, value) => {
    const resolve = pending.get(id)
    pending.delete(id)
    if (resolve) resolve(value)
  }
  window.__bareEvent = (event, payload) => {
    for (const callback of listeners.get(event) || []) callback(payload)
  }
  window.__bareChannel = (id, data) => {
    const callback = channels.get(id)
    if (callback) callback(data)
  }
  window.__bareDeliver = window.__bareChannel
  function post(message) {
    return new Promise((resolve) => {
      const id = next++
      pending.set(id, resolve)
      window.webkit.messageHandlers.bare.postMessage(JSON.stringify(Object.assign({ id }, message)))
    })
  }
  function call() {
    if (page === 'b') return post({ name: 'version' })
    return fetch('bare://localhost/version', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{}'
    }).then((r) => r.json())
  }
  function listen(event, callback) {
    if (!listeners.has(event)) listeners.set(event, [])
    listeners.get(event).push(callback)
    return post({ name: 'listen', event })
  }
  function emit(event, payload) {
    return post({ name: 'emit', event, payload })
  }
  function stream(sizes, onMessage) {
    const id = next++
    let got = 0
    let end = -1
    channels.set(id, (m) => {
      if (m.end) end = m.index
      else got++
      if (got === end) channels.delete(id)
      onMessage(m)
    })
    return post({ name: 'stream', channel: id, sizes })
  }
)js";

// What the bare program keeps between calls, all on the main thread: the
// names the page listens to, and large channel messages until the page
// fetches them.
WebKitWebView* g_view = nullptr;
std::map<std::string, int> g_listened;
vq::bench::FetchedMessages g_fetched;

void evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(g_view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0) {
    return vq::bench::answer(request, {}, "text/plain");
  }
  const std::string name = webkit_uri_scheme_request_get_path(request) + 1;
  if (name == "version") {
    const std::string text = "\"0.2.15\"";
    return vq::bench::answer(request, {text.begin(), text.end()}, "application/json");
  }
  g_fetched.answer_fetch(request);
}

void stream(std::uint64_t channel, const nlohmann::json& sizes) {
  const std::string id = std::to_string(channel);
  std::size_t index = 0;
  for (const auto& want : sizes) {
    auto message = vq::bench::soak_message(want);
    if (!message) break;
    const std::size_t position = index++;
    const std::string at = std::to_string(position);
    auto* text = std::get_if<std::string>(&*message);
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*message);
    if (text && text->size() < 8192) {
      evaluate("window.__bareChannel(" + id + ", { message: " + *text + ", index: " + at + " })");
    } else if (bytes && bytes->size() < 1024) {
      evaluate("window.__bareChannel(" + id + ", { message: new Uint8Array(" +
               vq::bench::byte_array_json(*bytes) + ").buffer, index: " + at + " })");
    } else if (text) {
      evaluate(g_fetched.keep({text->begin(), text->end()}, "application/json", channel, position));
    } else {
      evaluate(g_fetched.keep(std::move(*bytes), "application/octet-stream", channel, position));
    }
  }
  evaluate("window.__bareChannel(" + id + ", { end: true, index: " + std::to_string(index) + " })");
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object()) return;
  const std::string id = std::to_string(message.value("id", std::uint64_t{0}));
  const std::string name = message.value("name", "");
  if (name == "version") return evaluate("window.__bare(" + id + ", \"0.2.15\")");
  if (name == "listen") {
    ++g_listened[message.value("event", "")];
  } else if (name == "emit") {
    const std::string event = message.value("event", "");
    if (g_listened.count(event)) {
      evaluate("window.__bareEvent(" + nlohmann::json(event).dump() + ", " +
               message["payload"].dump() + ")");
    }
  } else if (name == "stream") {
    stream(message.value("channel", std::uint64_t{0}), message["sizes"]);
  }
  evaluate("window.__bare(" + id + ", null)");
}

}  // namespace

int main(int argc, char** argv) {
  vq::bench::process_start();
  gtk_init(&argc, &argv);
  // Web processes in the engine's sandbox, as Velquin runs them: a restart
  // then starts the same helpers in both programs.
  webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  vq::bench::register_bare_scheme(on_scheme);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), nullptr);

  vq::bench::SoakServer server(std::string(kHarness) + vq::bench::kBareFetchScript, "",
                               vq::bench::soak_plan_from_args(argc, argv),
                               [](const std::string& url) {
                                 g_idle_add(
                                     [](gpointer data) -> gboolean {
                                       auto* url = static_cast<std::string*>(data);
                                       webkit_web_view_load_uri(g_view, url->c_str());
                                       delete url;
                                       return G_SOURCE_REMOVE;
                                     },
                                     new std::string(url));
                               });
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(g_view, vq::bench::SoakServer::first_url().c_str());

  nlohmann::json report;
  std::thread waiter([&] {
    report = server.wait(std::chrono::minutes(40), std::chrono::seconds(75));
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
  gtk_main();
  waiter.join();
  std::cout << report.dump() << std::endl;
  return report["errors"].empty() ? 0 : 1;
}
