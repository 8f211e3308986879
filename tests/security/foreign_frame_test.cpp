// An embedded frame of another origin inside the granted page: it gets none
// of the bridge's scripts, cannot reach the page's, and whatever it sends to
// the program on its own is dropped without running anything.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bridge/host/bridge_page.h"
#include "support/engine_support.h"

namespace vq::test {
namespace {

using nlohmann::json;

// Runs in the frame (http://127.0.0.1:3000/frame); reports to the page's
// server, then ends the run.
constexpr const char kFrame[] = R"html(<!doctype html><meta charset=utf-8><script>
  // Cross-origin: the answer is opaque, the request is what counts.
  const send = (name, value) => fetch('http://localhost:3000/report/' + name,
                                      { method: 'POST', mode: 'no-cors', body: JSON.stringify(value) })
  ;(async () => {
    const seen = { internals: typeof window.__QUARN_INTERNALS__, isQuarn: typeof window.isQuarn,
                   ipc: typeof window.ipc }
    try { seen.parent = typeof window.parent.__QUARN_INTERNALS__ } catch (e) { seen.parent = e.name }
    // Straight to the transports, with a guessed key.
    let scheme = 'pending'
    fetch('ipc://localhost/plugin%3Avqtest%7Chold', { method: 'POST', body: '{}',
          headers: { 'Content-Type': 'application/json', 'Quarn-Callback': '1', 'Quarn-Error': '2',
                     'Quarn-Invoke-Key': 'guessed' } })
      .then((r) => { scheme = 'answered ' + r.status + ' ' + r.headers.get('Quarn-Response') },
            () => { scheme = 'failed' })
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc
    if (handler) {
      handler.postMessage(JSON.stringify({ cmd: 'plugin:vqtest|hold', callback: 1, error: 2,
                                           payload: {}, __QUARN_INVOKE_KEY__: 'guessed' }))
    }
    await new Promise((r) => setTimeout(r, 1500))
    seen.scheme = scheme
    await send('frame', seen)
  })().catch((e) => send('frame', String(e))).finally(() => send('done', null))
</script>)html";

TEST(ForeignFrame, HasNoBridgeAndWhatItSendsNeverRuns) {
  VQ_REQUIRE_DISPLAY();
  PageOptions options;
  options.extra_pages = {{"/frame", kFrame}};
  auto run = run_bridge_page(R"js(
    // The page's own call runs: the log below counts it.
    report('own', await outcome(I.invoke('plugin:vqtest|hold')))
    const f = document.createElement('iframe')
    f.src = 'http://127.0.0.1:3000/frame'
    document.body.appendChild(f)
  )js",
                             options);
  ASSERT_FALSE(run.timed_out);
  ASSERT_TRUE(run.at("own").contains("ok")) << run.at("own");
  const json frame = run.at("frame");
  ASSERT_TRUE(frame.is_object()) << frame;
  EXPECT_EQ(frame["internals"], "undefined");
  EXPECT_EQ(frame["isQuarn"], "undefined");
  EXPECT_EQ(frame["ipc"], "undefined");
  EXPECT_EQ(frame["parent"], "SecurityError");
  // Refused by the engine or parked unanswered; never answered by a command.
  const std::string scheme = frame["scheme"];
  EXPECT_TRUE(scheme == "pending" || scheme == "failed") << scheme;
  // Only the page's own `hold` ran (its resource is closed at exit).
  EXPECT_EQ(run.log->resources_closed.load(), 1);
  EXPECT_EQ(run.standard_error.find(run.invoke_key), std::string::npos);
}

}  // namespace
}  // namespace vq::test
