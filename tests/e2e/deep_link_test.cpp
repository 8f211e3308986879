// Deep links with the real `velquin` program: a launch by an OAuth callback
// URL, and a second launch that hands its URL to the running instance. The
// callback page lives on the service's apex host over HTTPS: the engine's
// request for it goes to a proxy (a CONNECT to the apex host), which either
// refuses it or tunnels it to a local HTTPS server under a test CA, while the
// app's own pages on localhost bypass the proxy.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/test_http_server.h"
#include "config/service_hosts.h"
#include "e2e/child_process.h"
#include "e2e/test_certificates.h"
#include "e2e/tunnel_proxy.h"
#include "e2e/x11_probe.h"
#include "support/focus_holder.h"
#include "support/program_close.h"
#include "support/program_test.h"
#include "support/recording_proxy.h"
#include "support/report_script.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class DeepLinkProgram : public ProgramTest {
 protected:
  // A private home; HTTP(S) through `proxy` except for the local pages.
  Env env(const RecordingProxy& proxy, const std::string& app_url) const {
    Env e = home_.env(app_url);
    e["http_proxy"] = proxy.url();
    e["https_proxy"] = proxy.url();
    e["no_proxy"] = "localhost,127.0.0.1";
    return e;
  }

  const std::string connect_to_apex = "CONNECT " + config::apex_host() + ":443 HTTP/1.1";
};

std::string page_reporting(const std::string& script) {
  return std::string("<!doctype html><meta charset=utf-8><script>") + kQueryReportScript + script +
         "</script>";
}

TEST_F(DeepLinkProgram, ALaunchByAnOAuthCallbackLoadsTheAppThenTheServiceCallbackPage) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: the program runs with a test CA in a mount namespace of its own";
  }
  // One HTTPS server is both the web application (VQ_APP_URL on localhost)
  // and the service's apex host, reached through a proxy that tunnels to it;
  // the program trusts the test's CA alone.
  const std::string apex = config::apex_host();
  TestCertificates certificates("DNS:localhost,IP:127.0.0.1,DNS:" + apex);
  ASSERT_TRUE(certificates.ok());
  TestHttpServer server(certificates.cert_file(), certificates.key_file());
  server.page("/", page_reporting("report('app', location.href);"));
  server.page("/auth/callback", page_reporting("report('callback', location.href);"));
  server.start();
  TunnelProxy proxy(apex, server.port());
  Env environment = home_.env(server.origin("localhost") + "/");
  environment["https_proxy"] = proxy.url();
  environment["no_proxy"] = "localhost,127.0.0.1";

  const std::string query = "code=abc&state=x%20y%2F%C3%A9";
  ChildProcess child(
      trusting_only(certificates.ca_file(), {VQ_VELQUIN_BIN, "velquin://auth/callback?" + query}),
      environment);
  ASSERT_TRUE(child.started());
  auto callback = server.wait_for("/report/callback", 20s);
  ASSERT_TRUE(callback) << "proxy saw: " << testing::PrintToString(proxy.lines())
                        << "\nserver saw: " << testing::PrintToString(server.arrivals())
                        << "\nstderr:\n"
                        << child.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(callback->param("data")),
            "https://" + apex + "/auth/callback?" + query);

  // The application's page was asked for first, for real; then the callback
  // page, with the query as the link carried it.
  std::vector<std::string> pages;
  for (const auto& target : server.arrivals()) {
    if (target.rfind("/report/", 0) != 0 && target != "/favicon.ico") pages.push_back(target);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"/", "/auth/callback?" + query}));
  // Only the apex host went through the proxy (the callback page and its
  // report), never the application on localhost.
  const auto lines = proxy.lines();
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(line, "CONNECT " + apex + ":443 HTTP/1.1");
  close_program(probe_, child);
}

TEST_F(DeepLinkProgram, ALaunchByAnotherVelquinUrlLeavesTheAppAsItIs) {
  TestHttpServer server;
  server.page("/", page_reporting("setTimeout(() => report('still', location.href), 1500);"));
  server.start();
  RecordingProxy proxy;
  ChildProcess child({VQ_VELQUIN_BIN, "velquin://settings/profile?code=abc"},
                     env(proxy, server.origin("localhost") + "/"));
  ASSERT_TRUE(child.started());
  auto still = server.wait_for("/report/still", 20s);
  ASSERT_TRUE(still) << child.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(still->param("data")), server.origin("localhost") + "/");
  EXPECT_EQ(proxy.lines(), std::vector<std::string>{});
  close_program(probe_, child);
}

TEST_F(DeepLinkProgram, ASecondLaunchByACallbackIsRelayedByTheFirstWhichTakesTheFocus) {
  TestHttpServer server;
  server.page("/", page_reporting("report('loaded', location.href);"));
  server.start();
  RecordingProxy proxy;
  const Env environment = env(proxy, server.origin("localhost") + "/");
  ChildProcess first({VQ_VELQUIN_BIN}, environment);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(server.wait_for("/report/loaded", 20s)) << first.stderr_text();
  auto window = probe_.wait_for_window(first.pid(), 20s);
  ASSERT_TRUE(window);
  ASSERT_TRUE(fs::is_socket(kProgramSocket));
  EXPECT_EQ(proxy.lines(), std::vector<std::string>{}) << "nothing left the app before";

  FocusHolder holder;
  ASSERT_TRUE(holder.take(5s)) << "the X server here cannot move the focus";
  ChildProcess second({VQ_VELQUIN_BIN, "velquin://auth/callback?code=second"}, environment);
  ASSERT_TRUE(second.started());
  auto status = second.wait(20s);
  ASSERT_TRUE(status) << "the second launch did not hand over";
  EXPECT_EQ(*status, 0) << second.stderr_text();
  probe_.collect_events(0ms);
  EXPECT_FALSE(probe_.mapped_a_window(second.pid()));

  EXPECT_TRUE(proxy.wait_for(connect_to_apex, 20s))
      << "proxy saw: " << testing::PrintToString(proxy.lines()) << "\nstderr:\n"
      << first.stderr_text();
  EXPECT_TRUE(holder.wait_for_focus_in(*window, 10s)) << "main did not take the focus";
  close_program(probe_, first);
}

TEST_F(DeepLinkProgram, APageListenerHearsTheUrlOfASecondLaunch) {
  // The permission table grants the bridge to this origin.
  TestHttpServer server(3000);
  ASSERT_GT(server.port(), 0) << "port 3000 is taken";
  server.page("/", page_reporting(R"js(
    const I = window.__QUARN_INTERNALS__
    ;(async () => {
      const handler = I.transformCallback((e) => report('event', e.payload))
      await I.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler })
      report('ready', await I.invoke('plugin:deep-link|get_current'))
    })().catch((e) => report('exception', String(e)))
  )js"));
  server.start();
  RecordingProxy proxy;
  const Env environment = env(proxy, server.origin("localhost") + "/");
  ChildProcess first({VQ_VELQUIN_BIN}, environment);
  ASSERT_TRUE(first.started());
  auto ready = server.wait_for("/report/ready", 20s);
  ASSERT_TRUE(ready) << first.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(ready->param("data")), nullptr);

  ChildProcess second({VQ_VELQUIN_BIN, "--flag", "velquin://open/item?id=7", "notes.txt"},
                      environment);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(20s), 0);
  auto event = server.wait_for("/report/event", 20s);
  ASSERT_TRUE(event) << first.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(event->param("data")),
            nlohmann::json::parse(R"(["velquin://open/item?id=7"])"));
  EXPECT_FALSE(server.wait_for("/report/exception", 0ms));
  close_program(probe_, first);
}

}  // namespace
}  // namespace vq::test
