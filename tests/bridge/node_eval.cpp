/*
 * Writes a JavaScript harness and the given scripts into a temporary directory, runs them in one
 * node process and turns the JSON it prints into a NodeResult. The harness runs its file arguments
 * in order in one global context, so a later script sees what an earlier one defined. A script
 * that throws still ends in exit status 0 with ok false and the error text; other failures are
 * reported through the error field alone.
 */
#include "node_eval.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/files.h"
#include "common/temp_dir.h"

namespace vq::bridge::testing {

namespace {

// ArrayBuffers are turned into number arrays because JSON.stringify would print them as empty
// objects. The final output waits for a zero timeout, so promise callbacks already due can still
// add their calls.
constexpr const char* kHarness = R"js(
const fs = require('fs')
const vm = require('vm')
const calls = []
const errors = []
globalThis.__calls = calls
const plain = (v) => (v instanceof ArrayBuffer ? { arrayBuffer: Array.from(new Uint8Array(v)) } : v)
globalThis.window = globalThis
window.__QUARN_INTERNALS__ = {
  runCallback(id, data) {
    if (data && typeof data === 'object' && 'message' in data) {
      data = Object.assign({}, data, { message: plain(data.message) })
    }
    calls.push({ id, data })
  },
  unregisterCallback(id) { calls.push({ unregister: id }) },
  convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath)
  },
  invoke(cmd, payload, options) {
    calls.push({ invoke: cmd, payload, options })
    return Promise.resolve('fetched')
  }
}
console.error = (...args) => errors.push(args.map(String).join(' '))
const files = process.argv.slice(2)
try {
  files.forEach((f) => vm.runInThisContext(fs.readFileSync(f, 'utf8'), { filename: f }))
} catch (e) {
  process.stdout.write(JSON.stringify({ ok: false, error: String(e) }))
  process.exit(0)
}
setTimeout(() => process.stdout.write(JSON.stringify({ ok: true, calls, errors })), 0)
)js";

}  // namespace

NodeResult run_in_node(const std::vector<std::string>& scripts,
                       const std::vector<std::string>& setup_files) {
  NodeResult result;
  test::TempDir dir("vq-bridge-node");
  test::write_file(dir.path() / "harness.js", kHarness);
  std::string command = "node '" + (dir.path() / "harness.js").string() + "'";
  // Setup files come before the scripts on the command line, and that order is the order in which
  // the harness runs them.
  for (const auto& f : setup_files) command += " '" + f + "'";
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    auto file = dir.path() / ("script" + std::to_string(i) + ".js");
    test::write_file(file, scripts[i]);
    command += " '" + file.string() + "'";
  }
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    result.error = "cannot start node";
    return result;
  }
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int status = pclose(pipe);
  // popen succeeds once the shell starts, so a missing node shows up here: the shell exits with
  // 127, which pclose returns as 32512 (127 * 256).
  if (status != 0) {
    result.error = "node failed with status " + std::to_string(status) + ": " + out;
    return result;
  }
  // With exceptions turned off, bad input gives a discarded value instead of throwing.
  auto json = nlohmann::json::parse(out, nullptr, false);
  if (json.is_discarded()) {
    result.error = "unreadable node output: " + out.substr(0, 200);
    return result;
  }
  result.ok = json.value("ok", false);
  result.error = json.value("error", "");
  // The harness leaves out both lists when a script threw, and the result then keeps its empty
  // arrays.
  if (json.contains("calls")) result.calls = json["calls"];
  if (json.contains("errors")) result.console_errors = json["errors"];
  return result;
}

}  // namespace vq::bridge::testing
