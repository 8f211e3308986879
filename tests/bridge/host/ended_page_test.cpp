// The program's own page that replaces a granted page whose process keeps
// ending: it cannot reach the bridge, although the page it stands in for
// could.

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "bridge/host/bridge_page.h"
#include "bridge/host/bridge_runtime.h"
#include "support/engine_page.h"
#include "support/engine_support.h"
#include "support/page_eval.h"
#include "support/web_processes.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;

// Starts a bridge call in the page; its outcome lands in window.__outcome.
constexpr const char kCallVersion[] = R"js(
  window.__outcome = 'pending'
  try {
    window.__QUARN_INTERNALS__.invoke('plugin:app|version').then(
        (v) => { window.__outcome = { ok: v } }, (e) => { window.__outcome = { err: String(e) } })
  } catch (e) {
    window.__outcome = { noBridge: String(e) }
  }
  'started'
)js";

// What the call came to within `limit` ("\"pending\"" when unanswered).
std::string call_outcome(const runtime::AppHandle& app, std::chrono::milliseconds limit) {
  (void)eval_in(app, kCallVersion);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string outcome;
  do {
    std::this_thread::sleep_for(100ms);
    outcome = eval_in(app, "window.__outcome");
  } while (outcome == "\"pending\"" && std::chrono::steady_clock::now() < deadline);
  return outcome;
}

TEST(EndedPage, TheStoppedPageInPlaceOfAGrantedPageCannotReachTheBridge) {
  VQ_REQUIRE_DISPLAY();
  std::string granted;
  std::string shown;
  std::string refused;
  EnginePage page;
  page.html =
      "<!doctype html><html><body><script>fetch('/report/ready', {method: 'POST', "
      "body: 'null'})</script></body></html>";
  page.page_recovery = true;
  page.limit = 60s;
  page.on_ready = [&](const runtime::AppHandle& app) {
    granted = call_outcome(app, 5s);
    // Ended twice within a minute: the program's own page takes its place.
    kill_web_processes_under(getpid());
    std::this_thread::sleep_for(2s);
    kill_web_processes_under(getpid());
    shown = wait_for_builtin_page(app, "stopped", 15s);
    refused = call_outcome(app, 5s);
    (void)app.request_exit(0);
  };
  auto run = run_engine_page(page);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(granted, R"({"ok":"0.2.15"})");
  EXPECT_EQ(shown, "\"stopped\"");
  EXPECT_EQ(refused, R"({"err":"Command plugin:app|version not allowed by ACL"})");
}

TEST(EndedPage, WhatADeadPageHeldIsClosedAtOnce) {
  VQ_REQUIRE_DISPLAY();
  std::size_t before = 0;
  std::size_t after = 0;
  PageOptions options;
  options.on_ready = [&](const runtime::AppHandle& app) {
    auto runtime = bridge::host::bridge_runtime(app);
    before = runtime->resources().webview("main")->size();
    kill_web_processes_under(getpid());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      std::this_thread::sleep_for(50ms);
      after = runtime->resources().webview("main")->size();
    } while (after != 0 && std::chrono::steady_clock::now() < deadline);
    (void)app.request_exit(0);
  };
  auto run = run_bridge_page(R"js(
    await I.invoke('plugin:vqtest|hold_in_webview')
    report('ready')
  )js",
                             options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, 0u) << "the dead page's resource is still held";
  EXPECT_EQ(run.log->resources_closed, 1);
}

}  // namespace
}  // namespace vq::test
