// The bridge end to end on the real engine: a page on http://localhost:3000
// in the window `main` calls through both transports, against the real
// permission table.

#include "bridge/host/bridge_page.h"

#include <gtest/gtest.h>

#include "runtime/window.h"
#include "support/engine_support.h"

namespace vq::test {
namespace {

using nlohmann::json;

TEST(BridgePage, CallsRoundTripOverTheSchemeWithJsonBytesAndHeaders) {
  VQ_REQUIRE_DISPLAY();
  auto run = run_bridge_page(R"js(
    report('globals', { isQuarn: window.isQuarn, pattern: I.__QUARN_PATTERN__.pattern,
                        metadata: I.metadata, path: I.plugins.path,
                        keyVisible: JSON.stringify(Object.getOwnPropertyNames(I)).includes('KEY') })
    report('json', await outcome(I.invoke('plugin:vqtest|echo', { a: [1, 'two', null], m: new Map([['k', 1]]) })))
    report('empty', await outcome(I.invoke('plugin:vqtest|echo')))
    report('thirdPart', await outcome(I.invoke('plugin:vqtest|echo|extra', { routed: true })))
    report('bytes', await outcome(I.invoke('plugin:vqtest|echo', new Uint8Array([0, 1, 254, 255]))))
    report('headers', await outcome(I.invoke('plugin:vqtest|headers', {}, { headers: { 'X-Test': 'yes' } })))
    report('transport', { ipcFetches, warnings })
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  // getOwnPropertyNames lists non-enumerable names too, so a key merely hidden from enumeration
  // would still make keyVisible true.
  EXPECT_EQ(run.at("globals"), json::parse(R"({"isQuarn": true, "pattern": "brownfield",
      "metadata": {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}},
      "path": {"sep": "/", "delimiter": ":"}, "keyVisible": false})"));
  // The Map arrives as a plain object: its entry k = 1 becomes {"k": 1}.
  EXPECT_EQ(run.at("json"), json::parse(R"({"ok": {"a": [1, "two", null], "m": {"k": 1}}})"));
  EXPECT_EQ(run.at("empty"), json::parse(R"({"ok": {}})"));
  // Granted under its full name, routed by the part before a second '|'.
  EXPECT_EQ(run.at("thirdPart"), json::parse(R"({"ok": {"routed": true}})"));
  // The answer is an ArrayBuffer, which JSON.stringify would turn into {}. The prelude's plain()
  // copies it to a list of numbers so that each byte can be compared.
  EXPECT_EQ(run.at("bytes"), json::parse(R"({"ok": {"bytes": [0, 1, 254, 255]}})"));
  EXPECT_EQ(run.at("headers"), json::parse(R"({"ok": "yes"})"));
  // One fetch each for json, empty, thirdPart, bytes and headers; the reports go to /report and
  // are not counted. An empty warning list means the page did not fall back to messages.
  EXPECT_EQ(run.at("transport"), json::parse(R"({"ipcFetches": 5, "warnings": []})"));
  EXPECT_EQ(run.invoke_key.size(), 20u);
}

TEST(BridgePage, APatternOtherThanBrownfieldStopsTheBuild) {
  VQ_REQUIRE_DISPLAY();
  // The page would be told of a pattern whose transport does not exist.
  EnginePage page;
  page.html = "<!doctype html>";
  page.configure = [](runtime::Context& context) {
    context.config.app.security.pattern = "isolation";
  };
  // Called directly because run_bridge_page records a test failure for any build error, and here
  // the error is the expected result.
  auto run = run_engine_page(page);
  EXPECT_EQ(run.build_error,
            "the security pattern `isolation` is not supported: only \"brownfield\" is built in");
}

TEST(BridgePage, RefusalsNotFoundAndBindingFailuresReachThePageAsTheirTexts) {
  VQ_REQUIRE_DISPLAY();
  // The texts show how far each call got: the permission check comes first, then the lookup of the
  // command, then the binding of arguments, then the command itself. `plugin:nosuch|cmd` stops at
  // the first step, while closing rid 5 passes three and fails in the last.
  auto run = run_bridge_page(R"js(
    const calls = [
      ['plugin:nosuch|cmd', {}],
      ['plugin:window|set_title', { value: 'x' }],
      ['plugin:tray|new', {}],
      ['plugin:image|new', {}],
      ['plugin:opener|open_url|x', {}],
      ['not_a_service', {}],
      ['plugin:resources|close', { rid: 'seven' }],
      ['plugin:resources|close', {}],
      ['plugin:resources|close', new Uint8Array([1, 2])],
      ['plugin:resources|close', { rid: 5 }],
      ['plugin:event|listen', { event: 'a.b', target: { kind: 'Any' }, handler: 1 }],
      ['plugin:event|listen', { event: 'ok', target: { kind: 'Nope' }, handler: 1 }],
    ]
    const out = []
    for (const [cmd, payload] of calls) out.push(await outcome(I.invoke(cmd, payload)))
    report('results', out)
    report('print', await outcome(window.print()))
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  const json results = run.at("results");
  ASSERT_TRUE(results.is_array()) << results;
  // One text per call, in call order, since the page awaits each call before the next. The empty
  // last entry marks call 11, which is checked by prefix below.
  const std::vector<std::string> expected = {
      "Command plugin:nosuch|cmd not allowed by ACL",
      "Command plugin:window|set_title not allowed by ACL",
      "Command new not found",
      "Command new not found",
      // The table is keyed by the full name, so a trailing part is not
      // granted to a remote page (routing would use open_url).
      "Command plugin:opener|open_url|x not allowed by ACL",
      "Command not_a_service not allowed by ACL",
      "invalid args `rid` for command `close`: invalid type: string \"seven\", expected u32",
      "invalid args `rid` for command `close`: command close missing required key rid",
      "invalid args `rid` for command `close`: command close expected a value for key rid but "
      "the IPC call used a bytes payload",
      "The resource id 5 is invalid.",
      "invalid args `event` for command `listen`: Event name must include only alphanumeric "
      "characters, `-`, `/`, `:` and `_`.",
      "",
  };
  ASSERT_EQ(results.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].empty()) continue;
    EXPECT_EQ(results[i], json({{"err", expected[i]}})) << "call " << i;
  }
  ASSERT_TRUE(results[11].contains("err"));
  // rfind with start 0 can match at position 0 alone, which makes it a starts-with test; the rest
  // of the message is left open.
  EXPECT_EQ(results[11]["err"].get<std::string>().rfind(
                "invalid args `target` for command `listen`: ", 0),
            0u)
      << results[11];
  // window.print() goes through a bridge command here, so a refused permission shows up as a
  // rejected promise.
  EXPECT_EQ(run.at("print"), json({{"err", "Command plugin:webview|print not allowed by ACL"}}));
}

TEST(BridgePage, APageWhoseSecurityPolicyBlocksTheSchemeFallsBackToMessagesForGood) {
  VQ_REQUIRE_DISPLAY();
  auto run = run_bridge_page(R"js(
    const first = await outcome(I.invoke('plugin:vqtest|echo', { n: 1 }))
    const second = await outcome(I.invoke('plugin:vqtest|echo', { n: 2 }))
    const bytes = await outcome(I.invoke('plugin:vqtest|echo', [7, 8, 9]))
    const longError = await outcome(I.invoke('plugin:vqtest|fail_long', { size: 20480 }))
    const big = await outcome(I.invoke('plugin:vqtest|echo', { pad: 'y'.repeat(20000), q: "it's \\ ok" }))
    report('results', { first, second, bytes,
                        longError: typeof longError.err === 'string' ? longError.err.length : longError,
                        big: big.ok && big.ok.pad.length === 20000 && big.ok.q === "it's \\ ok" })
    report('transport', { ipcFetches, warnings })
    report('done')
  )js",
                             [] {
                               PageOptions o;
                               // connect-src 'self' refuses fetches to ipc: but still allows
                               // /report, so the page can tell the test what happened.
                               o.content_security_policy =
                                   "default-src 'self' 'unsafe-inline'; connect-src 'self'";
                               return o;
                             }());
  ASSERT_FALSE(run.timed_out);
  // `bytes` was sent as a plain array, so it comes back as a JSON list and not as {bytes: ...}.
  // The long answers are boiled down in the page to a length and a flag.
  EXPECT_EQ(run.at("results"),
            json::parse(R"({"first": {"ok": {"n": 1}}, "second": {"ok": {"n": 2}},
      "bytes": {"ok": [7, 8, 9]}, "longError": 20480, "big": true})"));
  const json transport = run.at("transport");
  // The counter rises before the fetch is tried, so the blocked first attempt counts. The other
  // four calls go straight to messages; trying the scheme anew each time would give 5.
  EXPECT_EQ(transport["ipcFetches"], 1);
  ASSERT_EQ(transport["warnings"].size(), 1u) << transport;
  EXPECT_EQ(transport["warnings"][0],
            "IPC custom protocol failed, Quarn will now use the postMessage interface instead");
}

TEST(BridgePage, ACallWithoutTheKeyNeverSettlesAndLogsOneLineWithoutTheSecret) {
  VQ_REQUIRE_DISPLAY();
  // Two calls with a wrong key go out, one by scheme and one by message, without passing through
  // I.invoke. Each way they could settle pushes a word to `settled`, and after 1.5 seconds it must
  // still be empty: not even an error comes back.
  auto run = run_bridge_page(R"js(
    let settled = []
    const headers = { 'Content-Type': 'application/json', 'Quarn-Callback': '1', 'Quarn-Error': '2',
                      'Quarn-Invoke-Key': 'forged-key' }
    realFetch('ipc://localhost/plugin%3Avqtest%7Cecho', { method: 'POST', headers, body: '{}' })
      .then(() => settled.push('fetch'), () => settled.push('fetch-failed'))
    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({
      cmd: 'plugin:vqtest|echo', callback: I.transformCallback(() => settled.push('callback'), true),
      error: I.transformCallback(() => settled.push('error'), true), payload: {},
      __QUARN_INVOKE_KEY__: 'forged "\n key' }))
    // A real call afterwards still works, so the forged ones were not
    // merely queued behind something slow.
    const real = await outcome(I.invoke('plugin:vqtest|echo', { after: true }))
    await new Promise((r) => setTimeout(r, 1500))
    report('result', { settled, real })
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("result"), json::parse(R"({"settled": [], "real": {"ok": {"after": true}}})"));
  EXPECT_NE(run.standard_error.find("__QUARN_INVOKE_KEY__ mismatch: received \"forged-key\"\n"),
            std::string::npos)
      << run.standard_error;
  // This key holds a quote and a newline. The log writes both as escapes, so the entry stays on
  // one line and its only real line break is the one at the end.
  EXPECT_NE(
      run.standard_error.find("__QUARN_INVOKE_KEY__ mismatch: received \"forged \\\"\\n key\"\n"),
      std::string::npos)
      << run.standard_error;
  // The real key must not turn up anywhere in the captured output, the mismatch lines included.
  EXPECT_EQ(run.standard_error.find(run.invoke_key), std::string::npos);
}

TEST(BridgePage, AnEmbeddedFrameFromAnotherOriginHasNoBridge) {
  VQ_REQUIRE_DISPLAY();
  // The frame reports for itself, since the parent cannot read its globals across origins. `done`
  // is sent in finally because the first fetch may reject when the cross-origin answer cannot be
  // read, even though the post was received.
  const std::string frame =
      "<!doctype html><script>fetch('http://localhost:3000/report/frame', {method: 'POST', body: "
      "JSON.stringify({internals: typeof window.__QUARN_INTERNALS__, isQuarn: typeof "
      "window.isQuarn, ipc: typeof window.ipc})}).finally(() => fetch('http://localhost:3000/"
      "report/done', {method: 'POST', body: 'null'}))</script>";
  auto run = run_bridge_page(R"js(
    const f = document.createElement('iframe')
    f.src = 'http://127.0.0.1:3000/frame'
    document.body.appendChild(f)
  )js",
                             [&] {
                               PageOptions o;
                               o.extra_pages = {{"/frame", frame}};
                               return o;
                             }());
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(
      run.at("frame"),
      json::parse(R"({"internals": "undefined", "isQuarn": "undefined", "ipc": "undefined"})"));
}

TEST(BridgePage, EventsReachTheListenersTheirTargetsSelect) {
  VQ_REQUIRE_DISPLAY();
  // Each invoke is awaited, so the emits happen in a fixed order. The 200 ms pause gives events
  // still on their way time to arrive before the report.
  auto run = run_bridge_page(R"js(
    const heard = []
    async function listen(event, target, tag) {
      const handler = I.transformCallback((e) => heard.push([tag, e.event, e.payload]))
      return I.invoke('plugin:event|listen', { event, target, handler })
    }
    const anyId = await listen('x:y/z-1_2', { kind: 'Any' }, 'any')
    const winId = await listen('x:y/z-1_2', { kind: 'Window', label: 'main' }, 'window')
    await I.invoke('plugin:event|emit_to', { target: { kind: 'Window', label: 'main' }, event: 'x:y/z-1_2', payload: 1 })
    await I.invoke('plugin:event|emit_to', { target: { kind: 'Webview', label: 'other' }, event: 'x:y/z-1_2', payload: 2 })
    await I.invoke('plugin:event|emit', { event: 'x:y/z-1_2' })
    await I.invoke('plugin:event|unlisten', { event: 'x:y/z-1_2', eventId: winId })
    await I.invoke('plugin:event|emit', { event: 'x:y/z-1_2', payload: 'after' })
    await new Promise((r) => setTimeout(r, 200))
    report('heard', { heard, ids: [typeof anyId, winId > anyId] })
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  // The emit to Window main reaches both listeners, the one to webview `other` reaches Any alone,
  // and an emit without a payload arrives as null at both. After the unlisten, Any is the one left
  // to hear `after`.
  EXPECT_EQ(run.at("heard"), json::parse(R"({"heard": [
      ["any", "x:y/z-1_2", 1], ["window", "x:y/z-1_2", 1],
      ["any", "x:y/z-1_2", 2],
      ["any", "x:y/z-1_2", null], ["window", "x:y/z-1_2", null],
      ["any", "x:y/z-1_2", "after"]], "ids": ["number", true]})"));
}

TEST(BridgePage, WindowEventsReachWindowListenersAndACloseRequestStaysWithThePage) {
  VQ_REQUIRE_DISPLAY();
  // `ready` is sent after all three listens have been answered, so neither the resize nor the
  // close can come before the listeners. The close handler waits for `heard` to be posted before
  // sending `done`, because `done` ends the run.
  auto run = run_bridge_page(R"js(
    const heard = []
    async function listen(event, target, tag) {
      const handler = I.transformCallback((e) => {
        heard.push([tag, e.event])
        if (e.event === 'quarn://close-requested') report('heard', heard).then(() => report('done'))
      })
      return I.invoke('plugin:event|listen', { event, target, handler })
    }
    await listen('quarn://resize', { kind: 'AnyLabel', label: 'main' }, 'anylabel')
    await listen('quarn://resize', { kind: 'WebviewWindow', label: 'main' }, 'webviewwindow')
    await listen('quarn://close-requested', { kind: 'Window', label: 'main' }, 'window')
    report('ready')
  )js",
                             [] {
                               PageOptions o;
                               o.on_ready = [](const runtime::AppHandle& app) {
                                 auto window = app.get_window("main");
                                 ASSERT_TRUE(window);
                                 (void)window->set_size({640, 480});
                                 // Gives the resize events time to reach the page before the
                                 // close, since the page reports what it has heard as soon as the
                                 // close request arrives.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                 (void)window->close();
                               };
                               return o;
                             }());
  ASSERT_FALSE(run.timed_out);
  const json heard = run.at("heard");
  ASSERT_TRUE(heard.is_array()) << heard;
  // The number of resize events is not fixed, so the list is searched instead of compared whole.
  EXPECT_NE(
      std::find(heard.begin(), heard.end(), json::parse(R"(["webviewwindow", "quarn://resize"])")),
      heard.end())
      << heard;
  EXPECT_EQ(std::find(heard.begin(), heard.end(), json::parse(R"(["anylabel", "quarn://resize"])")),
            heard.end())
      << heard;
  // The handler adds this entry and turns the list into text in the same step, so nothing can
  // follow it.
  EXPECT_EQ(heard.back(), json::parse(R"(["window", "quarn://close-requested"])"));
}

TEST(BridgePage, APageThatHoldsItsWindowOpenClosesItByAsking) {
  VQ_REQUIRE_DISPLAY();
  PageOptions options;
  options.limit = std::chrono::seconds(15);
  // The page listens for the close request and then closes its window by command. That path does
  // not ask the page, so neither the listener nor the step after the two-second timer gets to
  // report.
  auto run = run_bridge_page(R"js(
    const handler = I.transformCallback(() => report('closeRequested'))
    await I.invoke('plugin:event|listen',
                   { event: 'quarn://close-requested', target: { kind: 'Window', label: 'main' }, handler })
    await report('asking')
    await outcome(I.invoke('plugin:window|close'))
    await new Promise((r) => setTimeout(r, 2000))
    report('stillOpen')
  )js",
                             options);
  // The window went, and the run with it; a close held open by the page's
  // own listener would have left the page running until the watchdog.
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.at("asking"), nullptr);
  EXPECT_EQ(run.reports.count("stillOpen"), 0u);
  EXPECT_EQ(run.reports.count("closeRequested"), 0u);
}

TEST(BridgePage, ADocumentsListenersGoWithIt) {
  VQ_REQUIRE_DISPLAY();
  // The second document listens to nothing, so nothing holds the window
  // open: the first one's close listener went with it.
  PageOptions options;
  options.limit = std::chrono::seconds(15);
  options.extra_pages = {
      {"/second",
       "<!doctype html><script>fetch('/report/ready', { method: 'POST', body: 'null' })</script>"}};
  // Only the second document reports `ready`, so this close comes after the navigation and cannot
  // meet the first document while it is still loaded.
  options.on_ready = [](const runtime::AppHandle& app) {
    auto window = app.get_window("main");
    ASSERT_TRUE(window);
    (void)window->close();
  };
  auto run = run_bridge_page(R"js(
    const handler = I.transformCallback(() => report('closeRequested'))
    await I.invoke('plugin:event|listen',
                   { event: 'quarn://close-requested', target: { kind: 'Window', label: 'main' }, handler })
    await report('first')
    location.href = '/second'
  )js",
                             options);
  // Had the first document's listener stayed on record, the close would have been held and the run
  // would have lasted until the 15 second limit.
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.at("first"), nullptr);
  EXPECT_EQ(run.at("ready"), nullptr);
}

TEST(BridgePage, AChannelDeliversALargeMessageBetweenSmallOnesInOrderThenTheEnd) {
  VQ_REQUIRE_DISPLAY();
  // The page waits up to five seconds for the end marker and then 200 ms more, so a late or
  // doubled message would show up too. Messages are sorted by index before the report, so the
  // comparison covers contents and numbering, not the raw order of arrival.
  auto run = run_bridge_page(R"js(
    const arrivals = []
    let resolveEnd
    const ended = new Promise((r) => { resolveEnd = r })
    const id = I.transformCallback((m) => {
      arrivals.push(m.end ? { end: m.index } : { index: m.index, n: m.message.n, pad: (m.message.pad || '').length })
      if (m.end) resolveEnd()
    })
    const result = await outcome(I.invoke('plugin:vqtest|stream', { onEvent: '__CHANNEL__:' + id }))
    await Promise.race([ended, new Promise((r) => setTimeout(r, 5000))])
    await new Promise((r) => setTimeout(r, 200))
    const ordered = arrivals.filter((a) => a.end === undefined).sort((a, b) => a.index - b.index)
    report('channel', { result, ordered, end: arrivals.filter((a) => a.end !== undefined) })
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  // Three messages take indexes 0 to 2, the middle one padded with 10240 characters, and the end
  // carries the next index, 3. It must come exactly once.
  EXPECT_EQ(run.at("channel"), json::parse(R"({"result": {"ok": null},
      "ordered": [{"index": 0, "n": 0, "pad": 0}, {"index": 1, "n": 1, "pad": 10240},
                  {"index": 2, "n": 2, "pad": 0}],
      "end": [{"end": 3}]})"));
}

TEST(BridgePage, AThousandCallsInFlightAllSettleOnBothTransports) {
  VQ_REQUIRE_DISPLAY();
  // outcome() turns a rejection into a value, so Promise.all waits for all thousand calls. Answer
  // i must carry i: call 7 has to give {i: 7}, which catches swapped answers as well as errors. On
  // failure up to five wrong answers are reported in place of the count.
  const std::string scenario = R"js(
    const calls = []
    for (let i = 0; i < 1000; i++) calls.push(I.invoke('plugin:vqtest|echo', { i }))
    const results = await Promise.all(calls.map((c) => outcome(c)))
    const wrong = results.filter((r, i) => !r.ok || r.ok.i !== i)
    report('settled', wrong.length === 0 ? results.length : wrong.slice(0, 5))
    report('done')
  )js";
  // The first pass uses the scheme; the second sets a policy that blocks it, which moves the calls
  // to messages.
  for (bool blocked : {false, true}) {
    PageOptions options;
    if (blocked)
      options.content_security_policy = "default-src 'self' 'unsafe-inline'; connect-src 'self'";
    options.limit = std::chrono::seconds(60);
    auto run = run_bridge_page(scenario, options);
    ASSERT_FALSE(run.timed_out) << (blocked ? "messages" : "scheme");
    EXPECT_EQ(run.at("settled"), 1000) << (blocked ? "messages" : "scheme");
  }
}

TEST(BridgePage, ResourcesLeftOpenAreClosedAtExit) {
  VQ_REQUIRE_DISPLAY();
  // The page holds a and b but closes just a. Closing a again must fail, which shows that its id
  // is no longer valid, while b is still open when the page reports `done`.
  auto run = run_bridge_page(R"js(
    const a = await I.invoke('plugin:vqtest|hold')
    const b = await I.invoke('plugin:vqtest|hold')
    const closed = await outcome(I.invoke('plugin:resources|close', { rid: a }))
    const again = await outcome(I.invoke('plugin:resources|close', { rid: a }))
    report('close', { closed, again: again.err === 'The resource id ' + a + ' is invalid.', distinct: a !== b })
    report('done')
  )js");
  ASSERT_FALSE(run.timed_out);
  // `run` shares ownership of the log with the service, so the closing count can still be read
  // after the run is over.
  EXPECT_EQ(run.at("close"),
            json::parse(R"({"closed": {"ok": null}, "again": true, "distinct": true})"));
  // One closed by the page, the other by the clean-up before exit.
  EXPECT_EQ(run.log->resources_closed.load(), 2);
}

}  // namespace
}  // namespace vq::test
