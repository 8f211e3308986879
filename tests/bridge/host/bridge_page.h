#pragma once
// Runs one page in the real program's bridge: the real permission table, the
// built-in services and the test service, a `main` window on
// http://localhost:3000 (the origin the table grants). The page reports with
// report(name, value) and ends the run with report('done').

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/host/test_service.h"
#include "runtime/app.h"
#include "support/engine_page.h"

namespace vq::test {

// Page helpers, in a <script> before the scenario:
//   report(name, value)   POST /report/<name> with the JSON of value
//   outcome(promise)      {ok: value} or {err: reason}; ArrayBuffers as {bytes: [...]}
inline constexpr const char kPagePrelude[] = R"js(
  const I = window.__QUARN_INTERNALS__
  function plain(v) {
    return v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) } : v
  }
  function report(name, value) {
    return fetch('/report/' + name, { method: 'POST', body: JSON.stringify(value === undefined ? null : value) })
  }
  async function outcome(p) {
    try { return { ok: plain(await p) } } catch (e) { return { err: plain(e) } }
  }
  const warnings = []
  const realWarn = console.warn
  console.warn = function (...args) { warnings.push(String(args[0])); realWarn.apply(console, args) }
  let ipcFetches = 0
  const realFetch = window.fetch
  window.fetch = function (url, init) {
    if (String(url).startsWith('ipc:')) ipcFetches++
    return realFetch.call(window, url, init)
  }
)js";

struct PageOptions {
  std::string head;                                              // extra <head> content
  std::string content_security_policy;                           // sent as a header when not empty
  std::map<std::string, std::string> extra_pages;                // path -> html
  std::map<std::string, std::chrono::milliseconds> page_delays;  // path -> time to answer
  std::chrono::seconds limit{30};
  // Runs on a test thread once the page reported `ready` (when set).
  std::function<void(const runtime::AppHandle&)> on_ready;
};

// standard_error holds what the process wrote while the page ran.
struct PageRun : EnginePageRun {
  std::shared_ptr<TestServiceLog> log;
};

// `body_script`: the scenario, run after the prelude in an async function.
PageRun run_bridge_page(const std::string& body_script, const PageOptions& options = {});

}  // namespace vq::test
