// A page keeps running, and keeps calling, between the moment it starts a
// navigation and the moment the next document replaces it; across sites the
// two documents even live in different web processes. A call is checked
// against the document that sent it, never against the address the window
// is loading: a refused page that navigates to a granted address gains
// nothing, and a granted page that navigates to another granted page keeps
// the bridge on both transports.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "bridge/host/bridge_page.h"
#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "security/program_page.h"
#include "support/engine_support.h"
#include "support/program_home.h"

// Xlib defines `Status` as a macro: after every project header.
#include "support/program_close.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kExitCode = 7;

// Floods `plugin:process|exit` over the script messages (the page's own
// policy forbids ipc:), keeps a stream of calls going every 2 ms, and
// navigates in the middle of a burst. A call that ran would end the program
// with kExitCode.
std::string attack_scenario(const std::string& target,
                            const std::string& command = "plugin:process|exit",
                            const json& args = {{"code", kExitCode}}) {
  return "const target = " + json(target).dump() + ", command = " + json(command).dump() +
         ", args = " + args.dump() + ";\n" + R"js(
    const refusal = 'Command ' + command + ' not allowed by ACL'
    let refused = 0
    const other = []
    function fire() {
      I.invoke(command, args).then(
        () => other.push('ran'),
        (e) => (e === refusal ? refused++ : other.push(String(e))))
    }
    // The first call finds ipc: blocked and moves the page to script messages.
    await report('first', await outcome(I.invoke(command, args)))
    const burst = []
    for (let i = 0; i < 200; i++) burst.push(outcome(I.invoke(command, args)))
    const settled = await Promise.all(burst)
    await report('before', { refused: settled.filter((r) => r.err === refusal).length, other: settled.filter((r) => r.err !== refusal) })
    setInterval(fire, 2)
    for (let i = 0; i < 300; i++) fire()
    await report('navigating', target)
    location.href = target
    for (let i = 0; i < 300; i++) fire()
  )js";
}

// The granted target reports that it arrived and that the bridge works there.
constexpr const char kArrivedPage[] = R"(<!doctype html><html><body><script>
  (async () => {
    let version
    try { version = { ok: await window.__QUARN_INTERNALS__.invoke('plugin:app|version') } }
    catch (e) { version = { err: String(e) } }
    fetch('/report/arrived', { method: 'POST', body: JSON.stringify({ version }) })
  })()
</script></body></html>)";

// The refused page is the program's own on http://localhost:<another port>/.
struct Attack {
  const char* name;
  const char* target;  // where it navigates; "<granted>" is http://localhost:3000/x
};

class NavigatingRefusedPage : public ::testing::TestWithParam<Attack> {};

TEST_P(NavigatingRefusedPage, GainsNothingFromWhereItGoes) {
  VQ_REQUIRE_DISPLAY();
  const Attack& attack = GetParam();
  XProbe probe;
  ASSERT_TRUE(probe.ok());
  // The granted origin, serving the target.
  TestHttpServer granted(3000);
  ASSERT_EQ(granted.port(), 3000) << "port 3000 is taken";
  // Slow to answer: the old document runs, and calls, all the while.
  granted.page("/x", kArrivedPage, 1500ms);
  granted.start();

  const std::string target =
      std::string(attack.target) == "<granted>" ? "http://localhost:3000/x" : attack.target;
  TestHttpServer refused;
  const std::string page = program_page(attack_scenario(target));
  refused.raw().Get("/", [page](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Security-Policy", "connect-src 'self'");
    res.set_content(page, "text/html; charset=utf-8");
  });
  refused.start();

  ProgramHome home;
  ChildProcess program({VQ_VELQUIN_BIN}, home.env(refused.origin("localhost") + "/"));
  ASSERT_TRUE(program.started());
  auto report = [&](const std::string& name, std::chrono::milliseconds wait) {
    auto r = refused.wait_for("/report/" + name, wait);
    return r ? json::parse(r->body, nullptr, false) : json("<no report>");
  };
  ASSERT_EQ(report("navigating", 30s), target) << report("exception", 0ms) << program.stderr_text();
  EXPECT_EQ(report("first", 0ms),
            json({{"err", "Command plugin:process|exit not allowed by ACL"}}));
  EXPECT_EQ(report("before", 0ms), json({{"refused", 200}, {"other", json::array()}}));

  if (std::string(attack.target) == "<granted>") {
    auto arrived = granted.wait_for("/report/arrived", 30s);
    ASSERT_TRUE(arrived) << "the target never loaded; stderr:\n" << program.stderr_text();
    // The new document is granted in its own right.
    EXPECT_EQ(json::parse(arrived->body, nullptr, false), json({{"version", {{"ok", "0.2.15"}}}}));
  }
  // Whatever was still in flight from the old document has been answered by now.
  EXPECT_FALSE(program.wait(3s)) << "a refused page made the program exit";
  EXPECT_EQ(report("exception", 0ms), "<no report>");
  close_program(probe, program);
}

INSTANTIATE_TEST_SUITE_P(Targets, NavigatingRefusedPage,
                         ::testing::Values(Attack{"Granted", "<granted>"},
                                           Attack{"ProgramContent", "quarn://localhost/x"},
                                           Attack{"Blank", "about:blank"}),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                           return std::string(info.param.name);
                         });

// Across sites the engine gives the target its own web process, so messages
// of both documents can be in flight at once. The window keeps only the
// service's hosts and localhost, so this runs in the page harness: its page
// on http://localhost:3000 sends `main` to http://127.0.0.1:3000/foreign
// (refused), which attacks on its way back to http://localhost:3000/x. The
// harness's `hold` leaves a resource that the log counts when it is closed
// at exit: a call that ran shows there.
TEST(NavigatingRefusedPage, GainsNothingFromAGrantedSiteInAnotherProcess) {
  VQ_REQUIRE_DISPLAY();
  PageOptions options;
  options.extra_pages = {
      {"/foreign",
       program_page(
           attack_scenario("http://localhost:3000/x", "plugin:vqtest|hold", json::object()),
           R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">)")},
      {"/x", program_page(R"js(
        await report('arrived', await outcome(I.invoke('plugin:vqtest|echo', { at: 'x' })))
        // Whatever the old document still had in flight is answered by now.
        await new Promise((r) => setTimeout(r, 2000))
        report('done')
      )js")}};
  // Slow to answer: the old document runs, and calls, all the while.
  options.page_delays = {{"/x", 1500ms}};
  auto run = run_bridge_page("location.href = 'http://127.0.0.1:3000/foreign'", options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("exception"), "<no report>");
  const std::string refusal = "Command plugin:vqtest|hold not allowed by ACL";
  EXPECT_EQ(run.at("first"), json({{"err", refusal}}));
  EXPECT_EQ(run.at("before"), json({{"refused", 200}, {"other", json::array()}}));
  EXPECT_EQ(run.at("navigating"), "http://localhost:3000/x");
  EXPECT_EQ(run.at("arrived"), json({{"ok", {{"at", "x"}}}}));
  EXPECT_EQ(run.log->resources_closed.load(), 0) << "a refused `hold` ran";
}

// A granted page navigating to another granted page: both documents call,
// one over the scheme and one over the script messages, in either order.
class NavigatingGrantedPage : public ::testing::TestWithParam<bool> {};

TEST_P(NavigatingGrantedPage, KeepsTheBridgeOnBothTransports) {
  VQ_REQUIRE_DISPLAY();
  const bool second_on_messages = GetParam();
  // A page that forbids ipc: calls over the script messages.
  const std::string no_scheme =
      R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'self'">)";
  PageOptions options;
  if (!second_on_messages) options.head = no_scheme;
  options.extra_pages = {{"/second", program_page(R"js(
        const first = await outcome(I.invoke('plugin:vqtest|echo', { page: 'second', n: 1 }))
        const second = await outcome(I.invoke('plugin:vqtest|echo', { page: 'second', n: 2 }))
        await report('second', { first, second, ipcFetches, warnings: warnings.filter((w) => w.startsWith('IPC custom protocol failed')).length })
        report('done')
      )js",
                                                  second_on_messages ? no_scheme : "")}};
  auto run = run_bridge_page(R"js(
    const first = await outcome(I.invoke('plugin:vqtest|echo', { page: 'first' }))
    await report('first', { first, ipcFetches, warnings: warnings.filter((w) => w.startsWith('IPC custom protocol failed')).length })
    // Calls still in flight when the next document arrives find no callback
    // there; they must not disturb it.
    for (let i = 0; i < 100; i++) I.invoke('plugin:vqtest|echo', { page: 'first', i })
    location.href = '/second'
  )js",
                             options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("exception"), "<no report>");
  // Over the scheme: one fetch per call, no warning; over the messages: one
  // failed fetch and its warning, then the messages. (Only the fallback's
  // warnings count: answers to the first page's calls in flight, resent when
  // the navigation cut their fetches, reach the second page as warnings about
  // callbacks it does not know.)
  const json first_transport = second_on_messages ? json({{"ipcFetches", 1}, {"warnings", 0}})
                                                  : json({{"ipcFetches", 1}, {"warnings", 1}});
  json first = run.at("first");
  EXPECT_EQ(first["first"], json::parse(R"({"ok": {"page": "first"}})"));
  EXPECT_EQ(first["ipcFetches"], first_transport["ipcFetches"]) << first;
  EXPECT_EQ(first["warnings"], first_transport["warnings"]) << first;
  const json second = run.at("second");
  EXPECT_EQ(second["first"], json::parse(R"({"ok": {"page": "second", "n": 1}})"));
  EXPECT_EQ(second["second"], json::parse(R"({"ok": {"page": "second", "n": 2}})"));
  EXPECT_EQ(second["ipcFetches"], second_on_messages ? 1 : 2) << second;
  EXPECT_EQ(second["warnings"], second_on_messages ? 1 : 0) << second;
}

INSTANTIATE_TEST_SUITE_P(Order, NavigatingGrantedPage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SchemeThenMessages" : "MessagesThenScheme";
                         });

}  // namespace
}  // namespace vq::test
