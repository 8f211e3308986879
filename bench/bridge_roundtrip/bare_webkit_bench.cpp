// The baseline: a bare WebKitGTK program doing the same round trips as the
// bridge with nothing of ours in between. `scheme`: fetch() of a custom
// scheme answered from its handler; `message`: a script message answered by
// evaluating a callback in the page. With `hop` after the transport, every
// call's work goes to a worker thread and its answer back to the main
// thread before the page is answered, the hop the bridge makes for its
// commands: the floor the bridge is judged against. Prints the page's
// results as one JSON line.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bare_page_run.h"
#include "bench/common/bare_scheme_answer.h"
#include "bench/common/worker_hop.h"

namespace {

constexpr const char kSchemeHarness[] = R"js(
  function call(name, payload) {
    const raw = payload instanceof Uint8Array
    return fetch('bare://localhost/' + name, {
      method: 'POST',
      headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json' },
      body: raw ? payload : JSON.stringify(payload === undefined ? {} : payload)
    }).then((r) => ((r.headers.get('Content-Type') || '').startsWith('application/json') ? r.json() : r.arrayBuffer()))
  }
)js";

constexpr const char kMessageHarness[] = R"js(
  const pending = new Map()
  let next = 1
  window.__bare = (id, value) => { const f = pending.get(id); pending.delete(id); f(value) }
  function call(name, payload) {
    return new Promise((resolve) => {
      const id = next++
      pending.set(id, resolve)
      window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ id, name,
        payload: payload instanceof Uint8Array ? Array.from(payload) : payload }))
    })
  }
)js";

std::vector<uint8_t> source_bytes(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

std::vector<uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  uint8_t chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof(chunk), nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

using vq::bench::answer;
using vq::bench::WorkerHop;

std::vector<uint8_t> text_bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The answer to a call, from its name and body: any thread.
struct SchemeAnswer {
  std::vector<uint8_t> body;
  const char* type;
};
SchemeAnswer scheme_answer(const std::string& name, const std::vector<uint8_t>& body) {
  if (name == "version") return {text_bytes("\"0.2.15\""), "application/json"};
  if (name == "sink") return {text_bytes("null"), "application/json"};
  auto args = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  return {source_bytes(args.value("size", std::size_t{0})), "application/octet-stream"};
}

WorkerHop* g_hop = nullptr;  // set in hop mode

void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0) {
    return answer(request, {}, "text/plain");
  }
  std::string name = webkit_uri_scheme_request_get_path(request) + 1;
  auto body = read_body(request);
  if (!g_hop) {
    auto out = scheme_answer(name, body);
    return answer(request, std::move(out.body), out.type);
  }
  g_object_ref(request);
  g_hop->hop([request, name = std::move(name), body = std::move(body)]() {
    return [request, out = scheme_answer(name, body)]() mutable {
      answer(request, std::move(out.body), out.type);
      g_object_unref(request);
    };
  });
}

std::string message_script(const nlohmann::json& message) {
  const std::string name = message.value("name", "");
  std::string script = "window.__bare(" + std::to_string(message.value("id", 0)) + ", ";
  if (name == "version") {
    script += "\"0.2.15\"";
  } else if (name == "sink") {
    script += "null";
  } else {
    script += nlohmann::json(source_bytes(message["payload"].value("size", std::size_t{0}))).dump();
  }
  script += ")";
  return script;
}

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!g_hop) return evaluate(view, message_script(message));
  g_hop->hop([view, message = std::move(message)]() {
    return [view, script = message_script(message)] { evaluate(view, script); };
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string transport = argc > 1 ? argv[1] : "scheme";
  std::optional<vq::bench::WorkerHop> hop;
  if (argc > 2 && std::string(argv[2]) == "hop") g_hop = &hop.emplace();
  gtk_init(&argc, &argv);
  vq::bench::PageServer server(transport == "message" ? kMessageHarness : kSchemeHarness, "");
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  vq::bench::register_bare_scheme(on_scheme);

  WebKitWebView* view = vq::bench::bare_view_with_messages(G_CALLBACK(on_message));
  return vq::bench::run_bare_page(server, view);
}
