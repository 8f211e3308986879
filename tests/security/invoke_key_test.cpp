// Calls forged without the invoke key, over both transports: they never run,
// never settle a page callback, and neither the page nor the log ever sees
// the key; a flood of them is bounded and answered with nothing readable.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "bridge/host/bridge_page.h"
#include "support/engine_support.h"

namespace vq::test {
namespace {

using nlohmann::json;

// Every report the page made, as one text.
std::string all_reports(const PageRun& run) {
  std::string text;
  for (const auto& [name, value] : run.reports) text += name + "=" + value.dump() + "\n";
  return text;
}

TEST(ForgedCall, WithoutTheKeyNeverRunsNeverSettlesAndTheKeyStaysSecret) {
  VQ_REQUIRE_DISPLAY();
  auto run = run_bridge_page(R"js(
    const long = 'k'.repeat(5000)
    const settled = []
    // Over the scheme: no key header, an empty one, a wrong one, a long one.
    const keys = [undefined, '', 'forged', long]
    keys.forEach((key, i) => {
      const headers = { 'Content-Type': 'application/json', 'Quarn-Callback': '1', 'Quarn-Error': '2' }
      if (key !== undefined) headers['Quarn-Invoke-Key'] = key
      realFetch('ipc://localhost/plugin%3Avqtest%7Chold', { method: 'POST', headers, body: '{}' })
        .then(async (r) => settled.push(['scheme', i, r.status, r.headers.get('Quarn-Response'), await r.text()]),
              () => settled.push(['scheme', i, 'failed']))
    })
    // Over the script messages: the same keys, and one of the wrong type.
    ;[...keys, 12345].forEach((key, i) => {
      const message = { cmd: 'plugin:vqtest|hold', payload: {},
                        callback: I.transformCallback(() => settled.push(['message', i, 'ok']), true),
                        error: I.transformCallback(() => settled.push(['message', i, 'error']), true) }
      if (key !== undefined) message.__QUARN_INVOKE_KEY__ = key
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(message))
    })
    const real = await outcome(I.invoke('plugin:vqtest|echo', { after: true }))
    await new Promise((r) => setTimeout(r, 1500))
    report('result', { settled, real })
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  // Only the request without the header is answered, as malformed, before
  // any key is compared; no callback runs.
  EXPECT_EQ(run.at("result"), json::parse(R"({"settled": [
      ["scheme", 0, 500, null, "missing Quarn-Invoke-Key header"]],
      "real": {"ok": {"after": true}}})"));
  EXPECT_EQ(run.log->resources_closed.load(), 0) << "a forged `hold` ran";

  ASSERT_EQ(run.invoke_key.size(), 20u);
  EXPECT_EQ(run.standard_error.find(run.invoke_key), std::string::npos) << run.standard_error;
  EXPECT_EQ(all_reports(run).find(run.invoke_key), std::string::npos);
  // One bounded line per forged call that carried a key as text.
  std::istringstream lines(run.standard_error);
  int mismatches = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("__QUARN_INVOKE_KEY__ mismatch: received ", 0) != 0) continue;
    ++mismatches;
    EXPECT_LE(line.size(), 200u) << line.substr(0, 300);
  }
  EXPECT_GE(mismatches, 6) << run.standard_error;
  EXPECT_NE(run.standard_error.find("__QUARN_INVOKE_KEY__ mismatch: received \"" +
                                    std::string(128, 'k') + "\" (first 128 of 5000 bytes)\n"),
            std::string::npos)
      << run.standard_error.substr(0, 4000);
}

TEST(ForgedCall, AFloodIsParkedUpToItsBoundThenAnsweredWithoutAnything) {
  VQ_REQUIRE_DISPLAY();
  auto run = run_bridge_page(R"js(
    const answers = []
    const headers = { 'Content-Type': 'application/json', 'Quarn-Callback': '1', 'Quarn-Error': '2',
                      'Quarn-Invoke-Key': 'forged' }
    for (let i = 0; i < 300; i++) {
      realFetch('ipc://localhost/plugin%3Avqtest%7Chold', { method: 'POST', headers, body: '{}' })
        .then(async (r) => answers.push({ status: r.status, response: r.headers.get('Quarn-Response'),
                                          body: await r.text() }),
              (e) => answers.push({ failed: String(e) }))
    }
    for (let waited = 0; answers.length < 44 && waited < 10000; waited += 100) {
      await new Promise((r) => setTimeout(r, 100))
    }
    // Time for any answer beyond the bound to show.
    await new Promise((r) => setTimeout(r, 1000))
    const kinds = [...new Set(answers.map((a) => JSON.stringify(a)))].map((a) => JSON.parse(a))
    report('flood', { answered: answers.length, kinds })
    report('real', await outcome(I.invoke('plugin:vqtest|echo', { after: true })))
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  // 256 stay parked; the 44 oldest are answered by the shell's fallback,
  // which the page cannot even read (it carries no CORS headers).
  EXPECT_EQ(run.at("flood"),
            json::parse(R"({"answered": 44, "kinds": [{"failed": "TypeError: Load failed"}]})"));
  EXPECT_EQ(run.at("real"), json::parse(R"({"ok": {"after": true}})"));
  EXPECT_EQ(run.log->resources_closed.load(), 0) << "a forged `hold` ran";
  EXPECT_EQ(run.standard_error.find(run.invoke_key), std::string::npos);
}

}  // namespace
}  // namespace vq::test
