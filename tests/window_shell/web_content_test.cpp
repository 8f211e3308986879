// Custom schemes, script messages, document-start scripts, script evaluation
// and navigation decisions, on the real engine with pages from a local server.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "common/test_http_server.h"
#include "runtime/app.h"
#include "runtime/window.h"
#include "runtime/window_builder.h"
#include "support/engine_support.h"

namespace vq::window_shell {
namespace {

using test::TestHttpServer;
using test::Watchdog;
using namespace std::chrono_literals;

// Sends a JSON value to the test server as /report/<name>?data=<json>.
constexpr const char kReportJs[] = R"(
  function report(name, value) {
    return fetch('/report/' + name + '?data=' + encodeURIComponent(JSON.stringify(value)));
  }
)";

// `head` goes in ahead of the script that defines report(), and `body_script` runs after it, so
// only the latter can call report() straight away. Both strings are pasted in unescaped, so a
// `</script>` inside `body_script` would end the script early.
std::string page_with(const std::string& body_script, const std::string& head = "") {
  return "<!doctype html><html><head><meta charset=utf-8>" + head + "<script>" + kReportJs +
         "</script></head><body><script>" + body_script + "</script></body></html>";
}

// Parses with exceptions turned off: a report that is not valid JSON gives a discarded value,
// which fails the comparison in the calling test instead of throwing out of it.
nlohmann::json report_data(const test::RecordedRequest& r) {
  return nlohmann::json::parse(r.param("data"), nullptr, false);
}

// Builds an app whose setup opens `main` at `url` with `extra` applied.
base::Result<runtime::App> app_with_main(
    const std::string& url, std::function<void(runtime::App&)> before_window = {},
    std::function<void(runtime::WebviewWindowBuilder&)> extra = {}) {
  // The setup closure copies `url` and both callbacks, so it does not depend on this function's
  // parameters staying alive. Whatever the callbacks themselves hold by reference must still
  // outlive the setup.
  return runtime::AppBuilder()
      .setup([=](runtime::App& app) {
        // Runs before the window is built, so the schemes, message handlers and script providers
        // registered here are in place when `main` starts its first load. An empty std::function
        // would throw when called, hence the test.
        if (before_window) before_window(app);
        runtime::WebviewWindowBuilder builder(
            "main", window_shell::WebviewUrl::external(url::Url::parse(url).value()));
        // The last chance to change the builder: navigation handlers and the window's own scripts
        // are added here, before build() starts the window. A build error becomes the setup's
        // status.
        if (extra) extra(builder);
        auto w = builder.build(app);
        return w ? base::Status() : base::Status(w.error());
      })
      .build(test::test_context());
}

TEST(CustomScheme, FetchFromAnHttpPageRoundTripsAnAnswerGivenLaterFromAnotherThread) {
  VQ_REQUIRE_DISPLAY();
  TestHttpServer server;
  server.page("/", page_with(R"(
    fetch('ipc://localhost/plugin%3Atest%7Cping', {
      method: 'POST',
      body: '{"a":1}',
      headers: {'Content-Type': 'application/json', 'Quarn-Callback': '12'},
    }).then(async r => report('result', {
        status: r.status, answer: r.headers.get('X-Answer'),
        type: r.headers.get('Content-Type'), body: await r.text()}))
      .catch(e => report('result', {error: String(e)}));
  )"));
  server.start();

  // Guards `seen` and `answerers` while the handler fills them.
  std::mutex m;
  std::vector<window_shell::UriSchemeRequest> seen;
  std::vector<std::thread> answerers;
  auto app = app_with_main(server.origin() + "/", [&](runtime::App& app) {
    auto status = app.handle().register_uri_scheme(
        "ipc", [&](window_shell::UriSchemeRequest req, window_shell::UriSchemeResponder responder) {
          {
            std::lock_guard lock(m);
            // Stored as a copy, because the answering thread's closure still takes `req.method`
            // from the original below.
            seen.push_back(req);
            // The answer comes later, from a thread of its own.
            answerers.emplace_back([method = req.method, responder] {
              std::this_thread::sleep_for(50ms);
              window_shell::UriSchemeResponse answer;
              // The page and the scheme have different origins, so these headers decide what the
              // page may do: the first two let the request with its custom header through, and the
              // third lets the script read `X-Answer`, which would otherwise come back as null.
              answer.headers = {{"Access-Control-Allow-Origin", "*"},
                                {"Access-Control-Allow-Headers", "*"},
                                {"Access-Control-Expose-Headers", "X-Answer"}};
              // A JSON content type and a custom header call for a CORS preflight, which arrives
              // with another method. Such a request is answered with the allow headers alone; the
              // POST also gets status 201, `X-Answer` and a body.
              if (method == "POST") {
                answer.status = 201;
                answer.headers.add("X-Answer", "yes");
                answer.content_type = "application/json";
                const std::string body = R"({"pong":true})";
                answer.body.assign(body.begin(), body.end());
              }
              responder.respond(std::move(answer));
            });
          }
        });
    EXPECT_TRUE(status.ok()) << status.message();
  });
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  Watchdog dog(handle, 20s);
  // run() occupies the test's thread, so the wait for the report needs its own. The result is
  // ignored here: the exit is requested even when no report came, and the missing report is then
  // caught by the assertions after the run.
  std::thread waiter([&] {
    server.wait_for("/report/result", 20s);
    (void)handle.request_exit(0);
  });
  EXPECT_EQ(app->run(), 0);
  waiter.join();
  dog.stop();
  // The handler adds to this vector while the loop runs, so it is joined after run() has returned.
  // Destroying a std::thread that is still joinable would terminate the process.
  for (auto& t : answerers) t.join();

  // The waiter has already waited for this path, so a zero timeout is enough to fetch the recorded
  // report.
  auto result = server.wait_for("/report/result", 0ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(report_data(*result), nlohmann::json::parse(R"({"status": 201, "answer": "yes",
      "type": "application/json", "body": "{\"pong\":true}"})"));

  std::lock_guard lock(m);
  // Points into `seen`, which must not grow from here on. The search is by method because a
  // preflight may be recorded beside the POST.
  const window_shell::UriSchemeRequest* post = nullptr;
  for (const auto& r : seen) {
    if (r.method == "POST") post = &r;
  }
  ASSERT_NE(post, nullptr);
  // The path reaches the handler still percent-encoded: `%3A` and `%7C` have not become `:` and
  // `|`.
  EXPECT_EQ(post->url, "ipc://localhost/plugin%3Atest%7Cping");
  EXPECT_EQ(std::string(post->body.begin(), post->body.end()), R"({"a":1})");
  EXPECT_EQ(post->headers.get("origin").value_or(""), server.origin());
  EXPECT_EQ(post->headers.get("content-type").value_or(""), "application/json");
  // The page spelled this header `Quarn-Callback`, so the lookup has to succeed with different
  // letter case.
  EXPECT_EQ(post->headers.get("quarn-callback").value_or(""), "12");
  EXPECT_EQ(post->webview_label, "main");
}

// The page fetches three addresses of the built-in scheme one after another and reports them as
// one array, so the order of the answers is fixed. A fetch that fails adds an `error` entry, which
// cannot match the expected list. The setup also tries to register the same scheme again.
TEST(ContentScheme, TheProgramsOwnSchemeAnswersAPageThatAsksForAMissingAsset) {
  VQ_REQUIRE_DISPLAY();
  TestHttpServer server;
  server.page("/", page_with(R"(
    (async () => {
      const out = []
      for (const url of ['quarn://localhost/index.html', 'quarn://localhost/', 'quarn://localhost/a%20b/c.js?x']) {
        try {
          const r = await fetch(url)
          out.push({ status: r.status, type: r.headers.get('Content-Type'), text: await r.text() })
        } catch (e) {
          out.push({ error: String(e) })
        }
      }
      report('result', out)
    })()
  )"));
  server.start();

  // Filled in during setup and compared after the run. The refusal is not passed on as the setup's
  // status, so the app still builds.
  base::Status again;
  auto app = app_with_main(server.origin() + "/", [&](runtime::App& app) {
    again = app.handle().register_uri_scheme(
        "quarn", [](window_shell::UriSchemeRequest, window_shell::UriSchemeResponder) {});
  });
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  Watchdog dog(handle, 20s);
  std::thread waiter([&] {
    server.wait_for("/report/result", 20s);
    (void)handle.request_exit(0);
  });
  EXPECT_EQ(app->run(), 0);
  waiter.join();
  dog.stop();

  // The shell serves the scheme itself, from the start.
  EXPECT_EQ(again.message(), "URI scheme `quarn` is already registered");
  auto result = server.wait_for("/report/result", 0ms);
  ASSERT_TRUE(result.has_value());
  // The expected texts show how an address becomes an asset name: an empty path turns into
  // `index.html`, and `/a%20b/c.js?x` loses its leading slash and query and is decoded to `a
  // b/c.js`.
  EXPECT_EQ(report_data(*result), nlohmann::json::parse(R"([
      {"status": 404, "type": "text/plain", "text": "asset not found: index.html"},
      {"status": 404, "type": "text/plain", "text": "asset not found: index.html"},
      {"status": 404, "type": "text/plain", "text": "asset not found: a b/c.js"}])"));
}

TEST(ScriptMessage, ArrivesWithTheSendersUrlOnlyWhenTheEngineNamesIt) {
  VQ_REQUIRE_DISPLAY();
  TestHttpServer server;
  // Five posts, of which four are expected to arrive: no handler is registered under `nosuch`.
  // Each of the two routes sends one string and one object, so both forms are checked on both.
  server.page("/page", page_with(R"(
    history.pushState(null, '', '/moved?q=2');
    window.__VELQUIN_POST_MESSAGE__('ipc', '{"cmd":"x"}');
    window.__VELQUIN_POST_MESSAGE__('ipc', {n: 1});
    window.__VELQUIN_POST_MESSAGE__('nosuch', 'dropped');
    window.webkit.messageHandlers.ipc.postMessage('{"cmd":"y"}');
    window.webkit.messageHandlers.ipc.postMessage({n: 2});
  )"));
  server.start();

  std::vector<window_shell::ScriptMessage> messages;  // main thread only
  auto app = app_with_main(server.origin() + "/page?q=1", [&](runtime::App& app) {
    auto status = app.handle().register_script_message_handler(
        "ipc", [&messages, h = app.handle()](window_shell::ScriptMessage message) {
          EXPECT_TRUE(h.is_main_thread());
          messages.push_back(std::move(message));
          // The fourth message ends the run. If one were lost, no exit would be requested here,
          // which is why the watchdog is checked before the messages are.
          if (messages.size() == 4) (void)h.request_exit(0);
        });
    EXPECT_TRUE(status.ok());
  });
  ASSERT_TRUE(app.ok()) << app.message();
  Watchdog dog(app->handle(), 20s);
  EXPECT_EQ(app->run(), 0);
  dog.stop();
  ASSERT_FALSE(dog.fired());
  ASSERT_EQ(messages.size(), 4u);
  // Through the shell's function: the document's current URL (its own
  // pushState included).
  std::stable_sort(messages.begin(), messages.end(),
                   [](const auto& a, const auto& b) { return a.sender_url > b.sender_url; });
  // An empty optional orders below any URL, so the descending sort puts the two messages with a
  // sender first. Being stable, it keeps arrival order within each pair, while the order between
  // the two routes is left open.
  EXPECT_EQ(messages[0].body, R"({"cmd":"x"})");
  EXPECT_EQ(messages[1].body, R"({"n":1})");  // non-strings arrive as JSON text
  for (int i : {0, 1}) {
    // The document was loaded as `/page?q=1`, so a sender taken from the address first loaded
    // would fail here.
    EXPECT_EQ(messages[i].sender_url, server.origin() + "/moved?q=2");
  }
  // Through the engine's handler: no sender.
  EXPECT_EQ(messages[2].body, R"({"cmd":"y"})");
  EXPECT_EQ(messages[3].body, R"({"n":2})");
  for (int i : {2, 3}) EXPECT_EQ(messages[i].sender_url, std::nullopt);
  for (const auto& m : messages) EXPECT_EQ(m.webview_label, "main");
}

// Two sources inject into the window: a provider registered on the app and a script set on the
// builder. Each leaves a global behind, and the top page and its iframe report what they see. The
// top page is written out by hand because page_with() would run its check from the body, after an
// earlier script.
TEST(DocumentStartScripts, RunFirstInTheTopFrameAndNeverInAnEmbeddedFrame) {
  VQ_REQUIRE_DISPLAY();
  TestHttpServer server;
  const std::string frame_origin = server.origin("localhost");
  // The page's first script reads what the injected scripts left behind.
  server.page("/", "<!doctype html><html><head><script>" + std::string(kReportJs) +
                       "report('top', {injected: window.__vqInjected, order: window.__vqOrder});"
                       "</script></head><body><iframe src='" +
                       frame_origin + "/frame'></iframe></body></html>");
  // Reports the `typeof` string and not the value itself, since JSON.stringify drops a key whose
  // value is undefined.
  server.page("/frame", page_with("report('frame', {injected: typeof window.__vqInjected});"));
  server.start();

  auto app = app_with_main(
      server.origin() + "/",
      [](runtime::App& app) {
        app.handle().add_initialization_scripts([](const window_shell::WindowSettings& settings) {
          const std::string& label = settings.label;
          // dump() writes the label as a quoted, escaped literal, so for `main` the script reads
          // `window.__vqInjected = "main";`.
          return std::vector<std::string>{"window.__vqInjected = " + nlohmann::json(label).dump() +
                                          ";"};
        });
      },
      [](runtime::WebviewWindowBuilder& b) {
        // Detects the order from inside the page: if this script ran before the provider's,
        // `__vqInjected` would still be undefined and the result would be `own-first`.
        b.initialization_script(
            "window.__vqOrder = window.__vqInjected ? 'providers-first' : 'own-first';");
      });
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  Watchdog dog(handle, 20s);
  std::thread waiter([&] {
    // The two reports may come in either order. Reports are kept, so one that arrived during the
    // first wait is still found by the second.
    server.wait_for("/report/top", 20s);
    server.wait_for("/report/frame", 20s);
    (void)handle.request_exit(0);
  });
  EXPECT_EQ(app->run(), 0);
  waiter.join();
  dog.stop();

  auto top = server.wait_for("/report/top", 0ms);
  auto frame = server.wait_for("/report/frame", 0ms);
  ASSERT_TRUE(top && frame);
  EXPECT_EQ(report_data(*top),
            nlohmann::json::parse(R"({"injected": "main", "order": "providers-first"})"));
  EXPECT_EQ(report_data(*frame), nlohmann::json::parse(R"({"injected": "undefined"})"));
}

// A second thread posts 40 evaluations without waiting for their results. Order is checked twice:
// by the sequence in which the callbacks run, and by the array the scripts build up in the page.
TEST(EvalScript, RunsOnTheMainThreadInPostingOrder) {
  VQ_REQUIRE_DISPLAY();
  TestHttpServer server;
  server.page("/", page_with("window.__seq = []; report('ready', true);"));
  server.start();

  auto app = app_with_main(server.origin() + "/");
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  std::vector<int> done_order;  // main thread only
  bool all_on_main = true;
  std::string final_seq;
  constexpr int kScripts = 40;
  std::thread poster([&] {
    // The scripts push to `window.__seq`, so nothing is posted until the page has reported that it
    // exists. An ASSERT that fails in this lambda leaves the lambda only, without requesting the
    // exit.
    ASSERT_TRUE(server.wait_for("/report/ready", 20s));
    auto window = handle.get_window("main");
    ASSERT_TRUE(window);
    // For i = 3 the script is `window.__seq.push(3); 3`. The trailing number makes 3 the script's
    // value, where push() alone would give the new length, 4. The callback copies `i` because the
    // loop moves on before it runs; the rest it refers to lives until the test ends.
    for (int i = 0; i < kScripts; ++i) {
      (void)window->eval("window.__seq.push(" + std::to_string(i) + "); " + std::to_string(i),
                         [&, i](base::Result<std::string> r) {
                           all_on_main = all_on_main && handle.is_main_thread();
                           EXPECT_TRUE(r.ok()) << r.message();
                           EXPECT_EQ(r.ok() ? *r : "", std::to_string(i));
                           done_order.push_back(i);
                         });
    }
    (void)window->eval("window.__seq", [&](base::Result<std::string> r) {
      // Posted last, so with order kept its callback comes after the other 40 and may end the run.
      // An error message is stored in place of the value, so that it shows up in the final
      // comparison.
      final_seq = r.ok() ? *r : r.message();
      (void)handle.request_exit(0);
    });
  });
  Watchdog dog(handle, 20s);
  EXPECT_EQ(app->run(), 0);
  poster.join();
  dog.stop();
  ASSERT_FALSE(dog.fired());

  std::vector<int> expected(kScripts);
  // Builds the array's compact JSON text, `[0,1,2,...,39]`, with a comma before each number but
  // the first.
  std::string seq = "[";
  for (int i = 0; i < kScripts; ++i) {
    expected[i] = i;
    seq += (i ? "," : "") + std::to_string(i);
  }
  EXPECT_EQ(done_order, expected);
  EXPECT_TRUE(all_on_main);
  EXPECT_EQ(final_seq, seq + "]");
}

TEST(EvalScript, ReportsScriptErrors) {
  VQ_REQUIRE_DISPLAY();
  auto app = app_with_main("about:blank");
  ASSERT_TRUE(app.ok()) << app.message();
  // Starts as an error of its own: if the callback never ran, the outcome would still not be ok,
  // but its message would lack `nope` and the last check would fail.
  base::Result<std::string> outcome = base::make_error("not run");
  Watchdog dog(app->handle(), 20s);
  EXPECT_EQ(app->run([&](const runtime::AppHandle& h, runtime::RunEvent& e) {
    // The callback receives other events too. Evaluating at kReady, from within the loop, is what
    // makes the window available to get_window().
    if (e.kind != runtime::RunEvent::Kind::kReady) return;
    ASSERT_TRUE(h.get_window("main")
                    ->eval("throw new Error('nope')",
                           [&, h](base::Result<std::string> r) {
                             outcome = std::move(r);
                             (void)h.request_exit(0);
                           })
                    .ok());
  }),
            0);
  dog.stop();
  ASSERT_FALSE(outcome.ok());
  EXPECT_NE(outcome.message().find("nope"), std::string::npos) << outcome.message();
}

// The page tries to leave for `/blocked` and to open `/popup`, then reports 500 ms later. That
// report can only come if the page is still there, and it carries its address and whether
// window.open() returned null.
TEST(Navigation, HandlerJudgesTheFirstLoadAndLaterNavigationsAndNewWindowsAreDropped) {
  VQ_REQUIRE_DISPLAY();
  TestHttpServer server;
  const std::string other = server.origin("localhost");
  server.page(
      "/",
      page_with(
          "location.href = '" + other +
          "/blocked';"
          "const popup = window.open('/popup');"
          "setTimeout(() => report('after', {href: location.href, popup: popup === null}), 500);"));
  server.page("/blocked", page_with("report('blocked-loaded', true);"));
  server.page("/popup", page_with("report('popup-loaded', true);"));
  server.start();

  std::vector<std::string> asked;  // main thread only
  auto app = app_with_main(server.origin() + "/", {}, [&](runtime::WebviewWindowBuilder& b) {
    b.on_navigation([&](const url::Url& url) {
      asked.push_back(url.href());
      // Refuses `/blocked` alone. Each address is recorded before the verdict, so refused ones are
      // listed as well.
      return url.pathname() != "/blocked";
    });
  });
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  Watchdog dog(handle, 20s);
  std::thread waiter([&] {
    server.wait_for("/report/after", 20s);
    (void)handle.request_exit(0);
  });
  EXPECT_EQ(app->run(), 0);
  waiter.join();
  dog.stop();

  auto after = server.wait_for("/report/after", 0ms);
  ASSERT_TRUE(after);
  EXPECT_EQ(report_data(*after),
            nlohmann::json({{"href", server.origin() + "/"}, {"popup", true}}));
  // A lower bound, so the test does not settle whether the popup's address is put to the handler;
  // only the first two entries are fixed.
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], server.origin() + "/");  // the first load was judged too
  EXPECT_EQ(asked[1], other + "/blocked");
  // Both pages exist on the server, so a load that slipped through would be listed here. A refused
  // navigation must not even send its request.
  for (const auto& r : server.requests()) {
    EXPECT_NE(r.path, "/blocked");
    EXPECT_NE(r.path, "/popup");
  }
}

TEST(Navigation, AWebAddressOurHostRulesRefuseNeverLoadsUnjudged) {
  VQ_REQUIRE_DISPLAY();
  // The engine's host rules here predate a label that decodes to "xn--"
  // being refused; ours do not.
  TestHttpServer server;
  // Carries the test server's own port, so that a load let through can reach the server and be
  // noticed.
  const std::string away =
      "http://xn--xn---3ra.localhost:" + std::to_string(server.port()) + "/away";
  server.page("/", page_with("location.href = '" + away +
                             "'; setTimeout(() => report('after', location.href), 500);"));
  server.page("/away", page_with("report('away', location.href);"));
  server.start();

  std::vector<std::string> asked;  // main thread only
  auto app = app_with_main(server.origin() + "/", {}, [&](runtime::WebviewWindowBuilder& b) {
    b.on_navigation([&](const url::Url& url) {
      asked.push_back(url.href());
      // Accepts everything, so the handler cannot be what stops the navigation. The list must end
      // up holding the first page alone, which shows that the refused address was not put to the
      // handler at all.
      return true;
    });
  });
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  Watchdog dog(handle, 20s);
  std::thread waiter([&] {
    server.wait_for("/report/after", 20s);
    (void)handle.request_exit(0);
  });
  EXPECT_EQ(app->run(), 0);
  waiter.join();
  dog.stop();

  auto after = server.wait_for("/report/after", 0ms);
  // The timer that sends this report belongs to the first page and would be lost if the page were
  // replaced.
  ASSERT_TRUE(after) << "the page went away";
  EXPECT_EQ(report_data(*after), server.origin() + "/");
  EXPECT_EQ(asked, std::vector<std::string>{server.origin() + "/"});
  EXPECT_FALSE(server.wait_for("/away", 0ms));
}

TEST(Navigation, ANavigationAskedForAsTheWindowOpensWaitsUntilTheFirstPageIsAnswered) {
  VQ_REQUIRE_DISPLAY();
  // Pages record when their request arrives; the first one is slow to answer.
  TestHttpServer server;
  // The server's handlers run on threads other than the test's, so `arrivals` is shared.
  std::mutex m;
  std::vector<std::string> arrivals;
  auto page = [&](const std::string& path, std::chrono::milliseconds delay, std::string html) {
    // The route outlives this call, so `path`, `delay` and `html` are copied, while the mutex and
    // the list are taken by reference from the test.
    server.raw().Get(
        path, [&, path, delay, html](const httplib::Request& req, httplib::Response& res) {
          {
            std::lock_guard lock(m);
            // Keeps the name of the first query parameter and not its value: `/second?q=1` is
            // recorded as `/second?q`. This happens before the delay, so the list shows when
            // requests came in, not when they were answered.
            arrivals.push_back(path + (req.params.empty() ? "" : "?" + req.params.begin()->first));
          }
          // Sleeps after the lock is released, so a request arriving during the 300 ms can be
          // recorded at once.
          std::this_thread::sleep_for(delay);
          res.set_header("Cache-Control", "no-store");
          res.set_content(html, "text/html");
        });
  };
  page("/first", 300ms, "<!doctype html><p>first");
  page("/second", 0ms, page_with("report('second', location.search);"));
  page("/after-refused", 0ms, page_with("report('afterRefused', location.search);"));
  server.start();

  // The second page is asked for in the same turn of the loop as the window's
  // creation. When the navigation handler refuses the first page, the second
  // is not held up by a load that never starts.
  struct Case {
    // `report` differs between the cases because both share one server, which keeps its reports:
    // with a common name, the first case's report would satisfy the wait of the second.
    std::string first, second, report;
  };
  for (const Case& c : {Case{"/first", "/second", "/report/second"},
                        Case{"/refused", "/after-refused", "/report/afterRefused"}}) {
    SCOPED_TRACE(c.first);
    auto app = app_with_main(server.origin() + c.first, {}, [](runtime::WebviewWindowBuilder& b) {
      b.on_navigation([](const url::Url& url) { return url.pathname() != "/refused"; });
    });
    ASSERT_TRUE(app.ok()) << app.message();
    runtime::AppHandle handle = app->handle();
    Watchdog dog(handle, 20s);
    std::thread waiter([&] {
      server.wait_for(c.report, 20s);
      (void)handle.request_exit(0);
    });
    const auto second = url::Url::parse(server.origin() + c.second + "?q=1").value();
    EXPECT_EQ(app->run([&](const runtime::AppHandle& h, runtime::RunEvent& e) {
      if (e.kind == runtime::RunEvent::Kind::kReady) {
        // Asks for the second page as soon as the loop is ready, while the first is either still
        // waiting for its 300 ms answer or has been refused.
        EXPECT_TRUE(h.get_window("main")->navigate(second).ok());
      }
    }),
              0);
    waiter.join();
    dog.stop();
    EXPECT_FALSE(dog.fired());
    auto report = server.wait_for(c.report, 0ms);
    ASSERT_TRUE(report);
    EXPECT_EQ(report_data(*report), "?q=1");
  }

  // The first page was requested for real, before the one that replaced it.
  std::lock_guard lock(m);
  // `/first` must be listed although its page was replaced, and `/refused` must be absent because
  // its request was never sent. The `?q` entries are the navigations asked for at kReady.
  EXPECT_EQ(arrivals, (std::vector<std::string>{"/first", "/second?q", "/after-refused?q"}));
}

}  // namespace
}  // namespace vq::window_shell
