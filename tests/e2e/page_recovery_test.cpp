// The real program brings back a page whose web process was killed: the new
// page has the bridge, and what the dead page listened to is forgotten (its
// hold on closing the window with it).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "support/program_close.h"
#include "support/program_test.h"
#include "support/report_script.h"
#include "support/web_processes.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;

class PageRecoveryProgram : public ProgramTest {
 protected:
  void TearDown() override {
    // The engine's helpers of an ended program end soon after it.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
};

TEST_F(PageRecoveryProgram, AKilledPageComesBackWithTheBridgeAndWithoutTheDeadPagesListeners) {
  TestHttpServer server(3000);
  ASSERT_GT(server.port(), 0) << "port 3000 is taken";
  // Every load calls the bridge and reports as loaded-<n>; the first one
  // also holds the window open by listening for close requests on it.
  auto loads = std::make_shared<std::atomic<int>>(0);
  server.raw().Get("/", [loads](const httplib::Request&, httplib::Response& res) {
    const int n = ++*loads;
    const std::string hold =
        n == 1 ? "await I.invoke('plugin:event|listen', {event: 'quarn://close-requested',"
                 " target: {kind: 'Window', label: 'main'}, handler: I.transformCallback(() => "
                 "report('close-heard', true))});"
               : "";
    const std::string script = std::string(kQueryReportScript) +
                               "const I = window.__QUARN_INTERNALS__;"
                               "(async () => {" +
                               hold + "report('loaded-" + std::to_string(n) +
                               "', await I.invoke('plugin:app|version'));"
                               "})().catch((e) => report('failed', String(e)));";
    res.set_header("Cache-Control", "no-store");
    res.set_content("<!doctype html><html><body><script>" + script + "</script></body></html>",
                    "text/html; charset=utf-8");
  });
  server.start();
  ChildProcess child({VQ_VELQUIN_BIN}, home_.env(server.origin("localhost") + "/"));
  ASSERT_TRUE(child.started());

  auto first = server.wait_for("/report/loaded-1", 30s);
  ASSERT_TRUE(first) << child.stderr_text();
  ASSERT_GT(kill_web_processes_under(child.pid()), 0u) << "no web process under the program";

  auto second = server.wait_for("/report/loaded-2", 30s);
  ASSERT_TRUE(second) << "the page did not come back; stderr:\n" << child.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(second->param("data"), nullptr, false), "0.2.15");
  EXPECT_FALSE(server.wait_for("/report/failed", 0ms));

  // The listener died with its page: closing is nobody's to hold.
  close_program(probe_, child);
  EXPECT_FALSE(server.wait_for("/report/close-heard", 0ms));
}

}  // namespace
}  // namespace vq::test
