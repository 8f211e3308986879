// A window with page recovery on the real engine: its page's process killed
// once and again, a server that is down and then comes up, and a server
// whose certificate is not trusted. The page reports to the test server; the
// built-in pages are read through Window::eval.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

#include "common/ports.h"
#include "common/test_http_server.h"
#include "e2e/test_certificates.h"
#include "runtime/app.h"
#include "runtime/window.h"
#include "runtime/window_builder.h"
#include "support/engine_support.h"
#include "support/page_eval.h"
#include "support/web_processes.h"
#include "window_shell/builtin_page.h"
#include "window_shell/window_settings.h"

namespace vq::window_shell {
namespace {

using test::TestHttpServer;
using test::Watchdog;
using namespace std::chrono_literals;

// The page reports each time it is loaded, so the number of /report/loaded requests is the number
// of times the application's page really ran. The built-in pages hold no script and never add to
// it.
constexpr const char kLoadedPage[] =
    "<!doctype html><html><body><script>"
    "fetch('/report/loaded?at=' + encodeURIComponent(location.href))"
    "</script>app page</body></html>";

// The window is built inside setup, so a window that cannot be built comes back as an error
// status, and the tests assert on the result before they run anything.
base::Result<runtime::App> recovering_app(const std::string& url) {
  return runtime::AppBuilder()
      .setup([url](runtime::App& app) {
        auto w = runtime::WebviewWindowBuilder("main",
                                               WebviewUrl::external(url::Url::parse(url).value()))
                     .page_recovery(true)
                     .build(app);
        return w ? base::Status() : base::Status(w.error());
      })
      .build(test::test_context());
}

// Runs the application until `scenario` (on a thread of its own) returns;
// its text is the failure, empty for none.
std::string run_scenario(runtime::App& app, std::chrono::seconds limit,
                         std::function<std::string(const runtime::AppHandle&)> scenario) {
  runtime::AppHandle handle = app.handle();
  Watchdog dog(handle, limit);
  std::string failure;
  // app.run() keeps the calling thread until the application exits, while a scenario sleeps and
  // polls; on the same thread it would stop the event loop it is waiting for. The exit request
  // follows every return of the scenario, early failures included, and is what lets run() end.
  std::thread runner([&] {
    failure = scenario(handle);
    (void)handle.request_exit(0);
  });
  EXPECT_EQ(app.run(), 0);
  // Joining comes before failure is read: the other thread writes it, and also holds references to
  // locals of this function.
  runner.join();
  dog.stop();
  // A run cut short is reported as such even when the scenario returned no text; whatever it did
  // return is kept behind it.
  if (dog.fired()) return "the run took too long; " + failure;
  return failure;
}

std::size_t count(const TestHttpServer& server, const std::string& path) {
  std::size_t n = 0;
  // Only exact matches count, so other requests the engine makes do not disturb the number.
  for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
  return n;
}

// Waits for at least n requests, so it also succeeds when there are more; where a surplus would be
// wrong, the caller checks count() itself. The count is looked at before the deadline, so requests
// already there succeed whatever the limit.
bool wait_count(const TestHttpServer& server, const std::string& path, std::size_t n,
                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (count(server, path) < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string page_text(const runtime::AppHandle& app) {
  // The engine answers in JSON, so a string arrives in quotes. Callers search inside this text,
  // while those that compare a whole value add the quotes themselves.
  return test::eval_in(app, "document.body.innerText");
}

using test::free_port;

TEST(PageRecoveryEngine, AKilledPageComesBackAtOnceAndARepeatedEndLandsOnTheStoppedPage) {
  VQ_REQUIRE_DISPLAY();
  TestHttpServer server;
  server.page("/", kLoadedPage);
  server.start();
  const std::string url = server.origin() + "/";
  auto app = recovering_app(url);
  ASSERT_TRUE(app.ok()) << app.message();
  const std::string failure =
      run_scenario(*app, 90s, [&](const runtime::AppHandle& handle) -> std::string {
        if (!wait_count(server, "/report/loaded", 1, 20s)) return "the page never loaded";
        // Only processes below this test's own are killed. Zero means nothing was hit, and the
        // rest of the scenario would then prove nothing.
        if (test::kill_web_processes_under(getpid()) == 0) return "no web process to kill";
        // Back at once, with no user action.
        if (!wait_count(server, "/report/loaded", 2, 20s)) return "the page did not come back";
        // Again within the minute: the built-in page, not a reload loop.
        if (test::kill_web_processes_under(getpid()) == 0) return "no web process the second time";
        const std::string shown = test::wait_for_builtin_page(handle, "stopped", 10s);
        if (shown != "\"stopped\"") return "not the stopped page: " + shown;
        const std::string text = page_text(handle);
        // Five seconds is the first pause after a repeated end, so this also shows that the first
        // kill did not already use up a step.
        if (text.find("The page stopped") == std::string::npos ||
            text.find("reloads it by itself in 5 seconds") == std::string::npos) {
          return "the stopped page says: " + text;
        }
        const std::string link = test::eval_in(handle, "document.getElementById('reload').href");
        if (link != "\"" + url + "\"") return "Reload goes to " + link;
        std::this_thread::sleep_for(3s);
        // Still the first load and the immediate reload, 2 in all. The sleep of 3s plus the reads
        // before it must stay below the 5s pause, or a correct reload would be taken for an early
        // one.
        if (count(server, "/report/loaded") != 2) return "reloaded before the pause was over";
        // After the pause the page is reloaded by itself.
        if (!wait_count(server, "/report/loaded", 3, 15s)) return "no reload after the pause";
        // The report proves that the page ran; this proves that the window now stands on its
        // address and no longer on the built-in page.
        if (test::eval_in(handle, "location.href") != "\"" + url + "\"")
          return "the page is not back";
        return "";
      });
  EXPECT_EQ(failure, "");
}

TEST(PageRecoveryEngine, AServerThatIsDownAtStartIsShownAsSuchAndLoadedOnceItAnswers) {
  VQ_REQUIRE_DISPLAY();
  // Nothing listens on this port yet, so the first load is refused.
  const int port = free_port();
  ASSERT_GT(port, 0);
  const std::string url = "http://localhost:" + std::to_string(port) + "/";
  // Declared before the application and outside the scenario, so that the server started halfway
  // lives until the application is gone.
  std::unique_ptr<TestHttpServer> server;
  auto app = recovering_app(url);
  ASSERT_TRUE(app.ok()) << app.message();
  const std::string failure =
      run_scenario(*app, 90s, [&](const runtime::AppHandle& handle) -> std::string {
        const std::string shown = test::wait_for_builtin_page(handle, "unreachable", 15s);
        if (shown != "\"unreachable\"") return "not the unreachable page: " + shown;
        const std::string text = page_text(handle);
        // The number of seconds is left out of the expected text because failed retries lengthen
        // the pause while the test is reading.
        for (const std::string& part :
             {"Cannot reach localhost:" + std::to_string(port), std::string("refused"),
              std::string("Velquin tries again in")}) {
          if (text.find(part) == std::string::npos) return "missing \"" + part + "\" in: " + text;
        }
        const std::string link = test::eval_in(handle, "document.getElementById('reload').href");
        if (link != "\"" + url + "\"") return "Try again goes to " + link;
        // Some retries later the server comes up; the page follows by itself.
        std::this_thread::sleep_for(4s);
        // The same port has to be used, as the window keeps retrying its one address. Another
        // program may have taken it since free_port(), which the next line tells apart from a
        // recovery that failed.
        server = std::make_unique<TestHttpServer>(port);
        if (server->port() != port) return "the port was taken meanwhile";
        server->page("/", kLoadedPage);
        server->start();
        // The pause between retries is bounded at 30s, so 40s covers even the longest one and the
        // load after it.
        if (!wait_count(*server, "/report/loaded", 1, 40s)) return "the page never arrived";
        return "";
      });
  EXPECT_EQ(failure, "");
}

TEST(PageRecoveryEngine, AnUntrustedCertificateIsShownAndNeverLetThrough) {
  VQ_REQUIRE_DISPLAY();
  // The certificate names the host the test connects to, so the complaint left is the one about
  // its issuer.
  test::TestCertificates certificates("DNS:localhost,IP:127.0.0.1");
  ASSERT_TRUE(certificates.ok());
  TestHttpServer server(certificates.cert_file(), certificates.key_file());
  server.page("/", kLoadedPage);
  server.start();
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
  auto app = recovering_app(url);
  ASSERT_TRUE(app.ok()) << app.message();
  const std::string failure =
      run_scenario(*app, 60s, [&](const runtime::AppHandle& handle) -> std::string {
        std::string shown = test::wait_for_builtin_page(handle, "certificate", 15s);
        if (shown != "\"certificate\"") return "not the certificate page: " + shown;
        const std::string text = page_text(handle);
        for (const std::string& part :
             {"The connection to localhost:" + std::to_string(server.port()) + " is not secure",
              std::string("not signed by an authority this computer trusts")}) {
          if (text.find(part) == std::string::npos) return "missing \"" + part + "\" in: " + text;
        }
        // One way only: back to the same address, checked again.
        const std::string links = test::eval_in(handle, "[...document.links].map((a) => a.href)");
        // The whole list is compared, so a second link, such as one that goes on regardless, would
        // fail here.
        if (links != "[\"" + url + "\"]") return "links: " + links;
        (void)test::eval_in(handle, "document.getElementById('reload').click()");
        // Right after the click the old certificate page is still shown and would satisfy the wait
        // below at once; the sleep gives the new attempt time to replace it.
        std::this_thread::sleep_for(3s);
        shown = test::wait_for_builtin_page(handle, "certificate", 10s);
        if (shown != "\"certificate\"") return "after Try again: " + shown;
        // A request can be sent only once the TLS handshake is accepted. An empty log therefore
        // shows that neither the first load nor the one after the click went past the certificate.
        if (!server.requests().empty()) return "a request got through to the server";
        return "";
      });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace vq::window_shell
