#pragma once
// Runs one page in the real engine with the page bridge and the `updater`
// service, registered with the test's settings (`plugins.updater`) and
// options, in a `main` window on http://localhost:3000 (the origin the
// permission table grants). The page reports with report(name, value) and
// ends the run with report('done').

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/engine_page.h"
#include "updater/service/updater_service.h"

namespace vq::test {

// Page helpers, in a <script> before the scenario:
//   report(name, value)  POST /report/<name> with the JSON of value
//   outcome(promise)     {ok: value} or {err: reason}
//   channel()            {arg, done, messages()}: a channel argument whose
//                        messages are collected in index order; `done`
//                        settles with the end marker's index
inline constexpr const char kUpdaterPagePrelude[] = R"js(
  const I = window.__QUARN_INTERNALS__
  function report(name, value) {
    return fetch('/report/' + name, { method: 'POST', body: JSON.stringify(value === undefined ? null : value) })
  }
  async function outcome(p) {
    try { return { ok: await p } } catch (e) { return { err: e } }
  }
  function channel() {
    const received = []
    let ended
    const done = new Promise((resolve) => { ended = resolve })
    const id = I.transformCallback((m) => {
      if (m.end) ended(m.index)
      else received.push(m)
    })
    return {
      arg: '__CHANNEL__:' + id,
      done: Promise.race([done, new Promise((r) => setTimeout(() => r('no end marker'), 20000))]),
      messages: () => received.slice().sort((a, b) => a.index - b.index).map((m) => m.message),
    }
  }
  const invoke = (command, args) => outcome(I.invoke('plugin:updater|' + command, args))
)js";

struct UpdaterPageSetup {
  nlohmann::json settings;  // plugins.updater
  updater::service::UpdaterServiceOptions options;
  std::chrono::seconds limit{90};
};

// A build error (settings the service refuses) is the run's result.
using UpdaterPageRun = EnginePageRun;

// `body_script`: the scenario, run after the prelude in an async function.
UpdaterPageRun run_updater_page(const std::string& body_script, const UpdaterPageSetup& setup);

}  // namespace vq::test
