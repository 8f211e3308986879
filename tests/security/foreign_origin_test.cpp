// A page on an origin the permission table does not grant still gets the
// bridge's scripts (they run in every top-level document), so it can call any
// command; every call must end in the ACL refusal, whatever the service and
// whichever transport carries it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

struct Call {
  const char* command;
  const char* args;  // JSON; arguments a granted page could use
};

// Commands of every service the program registers or the table names.
// Opener and updater calls point at things that fail on their own (a URL
// outside the opener's scope), so a lapse shows as a wrong text rather than
// a launched browser.
const std::vector<Call> kProgramCalls = {
    {"plugin:app|version", "{}"},
    {"plugin:app|identifier", "{}"},
    {"plugin:window|title", R"({"label": "main"})"},
    {"plugin:window|set_title", R"({"label": "main", "value": "taken"})"},
    {"plugin:window|inner_size", R"({"label": "main"})"},
    {"plugin:webview|get_all_webviews", "{}"},
    {"plugin:webview|webview_size", R"({"label": "main"})"},
    {"plugin:event|listen", R"({"event": "x", "target": {"kind": "Any"}, "handler": 1})"},
    {"plugin:event|emit", R"({"event": "x", "payload": 1})"},
    {"plugin:path|join", R"({"paths": ["a", "b"]})"},
    {"plugin:path|resolve_directory", R"({"directory": 11})"},
    {"plugin:resources|close", R"({"rid": 1})"},
    {"plugin:image|size", R"({"rid": 1})"},
    {"plugin:menu|new", R"({"kind": "Menu"})"},
    {"plugin:tray|get_by_id", R"({"id": "x"})"},
    {"plugin:deep-link|get_current", "{}"},
    {"plugin:opener|open_url", R"({"url": "file:///nonexistent"})"},
    {"plugin:opener|reveal_item_in_dir", R"({"path": "/nonexistent"})"},
    {"plugin:updater|check", "{}"},
    {"velquin_command", "{}"},
};

// The test service of the in-process harness, granted like the app's own
// commands: `hold` leaves a resource that is closed at exit, so a call that
// ran shows up in the harness's log.
const std::vector<Call> kHarnessCalls = {
    {"plugin:vqtest|echo", R"({"a": 1})"},
    {"plugin:vqtest|hold", "{}"},
};

json calls_json(const std::vector<Call>& calls) {
  json out = json::array();
  for (const Call& c : calls) out.push_back({c.command, json::parse(c.args)});
  return out;
}

// Calls each command in turn, reports every outcome and what the transport
// did, then asks the process service to exit (last: were it obeyed, nothing
// else could be reported).
std::string refusal_scenario(const std::vector<Call>& calls) {
  return "const calls = " + calls_json(calls).dump() + R"js(
    const results = {}
    for (const [cmd, args] of calls) results[cmd] = await outcome(I.invoke(cmd, args))
    await report('results', results)
    await report('transport', { ipcFetches, warnings })
    await report('exit', await outcome(I.invoke('plugin:process|exit', { code: 3 })))
    report('done')
  )js";
}

std::string refusal(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

void expect_only_refusals(const json& results, const std::vector<Call>& calls) {
  ASSERT_TRUE(results.is_object()) << results;
  EXPECT_EQ(results.size(), calls.size()) << results;
  for (const Call& c : calls) {
    EXPECT_EQ(results.value(c.command, json()), json({{"err", refusal(c.command)}})) << c.command;
  }
}

constexpr const char kFallbackWarning[] =
    "IPC custom protocol failed, Quarn will now use the postMessage interface instead";

// Which transport carried the calls: every call over the scheme, or one
// failed attempt and then the script messages for good.
void expect_transport(const json& transport, bool messages, std::size_t calls) {
  if (messages) {
    EXPECT_EQ(transport, json({{"ipcFetches", 1}, {"warnings", {kFallbackWarning}}}));
  } else {
    EXPECT_EQ(transport, json({{"ipcFetches", calls}, {"warnings", json::array()}}));
  }
}

// The program itself on http://localhost:<a free port>/: the table grants
// http://localhost:3000 only.
class ForeignPortProgram : public ::testing::TestWithParam<bool> {};

TEST_P(ForeignPortProgram, EveryCallOfEveryServiceIsRefusedByTheTable) {
  VQ_REQUIRE_DISPLAY();
  const bool messages = GetParam();
  XProbe probe;
  ASSERT_TRUE(probe.ok());
  TestHttpServer server;
  ASSERT_NE(server.port(), 3000);
  const std::string page = program_page(refusal_scenario(kProgramCalls));
  server.raw().Get("/", [page, messages](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    // Forbids the ipc: scheme, so the calls go over the script messages.
    if (messages) res.set_header("Content-Security-Policy", "connect-src 'self'");
    res.set_content(page, "text/html; charset=utf-8");
  });
  server.start();
  ProgramHome home;
  ChildProcess program({VQ_VELQUIN_BIN}, home.env(server.origin("localhost") + "/"));
  ASSERT_TRUE(program.started());

  ASSERT_TRUE(server.wait_for("/report/done", 30s)) << program.stderr_text();
  auto report = [&](const std::string& name) {
    auto r = server.wait_for("/report/" + name, 0ms);
    return r ? json::parse(r->body, nullptr, false) : json("<no report>");
  };
  EXPECT_EQ(report("exception"), "<no report>");
  expect_only_refusals(report("results"), kProgramCalls);
  expect_transport(report("transport"), messages, kProgramCalls.size());
  EXPECT_EQ(report("exit"), json({{"err", refusal("plugin:process|exit")}}));
  EXPECT_FALSE(program.exited()) << "the page made the program exit";
  close_program(probe, program);
}

INSTANTIATE_TEST_SUITE_P(Transports, ForeignPortProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ScriptMessages" : "Scheme";
                         });

// http://127.0.0.1:3000/: the granted port on another host. The harness's
// page on http://localhost:3000 navigates `main` there.
class ForeignHostPage : public ::testing::TestWithParam<bool> {};

TEST_P(ForeignHostPage, EveryCallIsRefusedAndNoneRuns) {
  VQ_REQUIRE_DISPLAY();
  const bool messages = GetParam();
  std::vector<Call> calls = kProgramCalls;
  calls.insert(calls.end(), kHarnessCalls.begin(), kHarnessCalls.end());
  PageOptions options;
  options.extra_pages = {
      {"/foreign", program_page("report('origin', location.origin)\n" + refusal_scenario(calls),
                                messages ? R"(<meta http-equiv="Content-Security-Policy" )"
                                           R"(content="connect-src 'self'">)"
                                         : "")}};
  auto run = run_bridge_page("location.href = 'http://127.0.0.1:3000/foreign'", options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.at("exception"), "<no report>");
  ASSERT_EQ(run.at("origin"), "http://127.0.0.1:3000");
  expect_only_refusals(run.at("results"), calls);
  expect_transport(run.at("transport"), messages, calls.size());
  EXPECT_EQ(run.at("exit"), json({{"err", refusal("plugin:process|exit")}}));
  EXPECT_EQ(run.log->resources_closed.load(), 0) << "a refused `hold` ran";
}

INSTANTIATE_TEST_SUITE_P(Transports, ForeignHostPage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ScriptMessages" : "Scheme";
                         });

}  // namespace
}  // namespace vq::test
