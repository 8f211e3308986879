// Deep links with the real `velquin` program: a launch by an OAuth callback
// URL, and a second launch that hands its URL to the running instance. The
// callback page lives on the service's apex host over HTTPS, which has no
// server here: the engine's request for it is seen at a proxy (a CONNECT to
// the apex host), while the app's own pages on localhost bypass the proxy.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/service_hosts.h"
#include "e2e/child_process.h"
#include "e2e/test_http_server.h"
#include "e2e/x11_probe.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr const char kSocket[] = "/tmp/app_velquin_desktop_si.sock";

// Records the request line of every client and refuses it.
class ConnectRecorder {
 public:
  ConnectRecorder() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~ConnectRecorder() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(m_);
    return lines_;
  }
  bool wait_for(const std::string& line, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(
        lock, limit, [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }

 private:
  void serve() {
    for (;;) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string head;
      char buf[1024];
      while (head.find("\r\n") == std::string::npos) {
        ssize_t n = recv(client, buf, sizeof(buf), 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      const std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      (void)send(client, refusal.data(), refusal.size(), MSG_NOSIGNAL);
      close(client);
      {
        std::lock_guard lock(m_);
        lines_.push_back(head.substr(0, head.find("\r\n")));
      }
      cv_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// An X client's own window holding the input focus, so that a test can see
// the program take it back.
class FocusThief {
 public:
  FocusThief() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~FocusThief() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  // Takes the focus; true once the server says we have it.
  bool steal(std::chrono::milliseconds limit) {
    return wait(
        [this] {
          XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
          XSync(display_, False);
          return focus_is_in(window_);
        },
        limit);
  }
  bool wait_for_focus_in(Window w, std::chrono::milliseconds limit) {
    return wait([&] { return focus_is_in(w); }, limit);
  }
  bool focus_is_in(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // The focus may sit on a child of the top-level window.
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(display_)) {
      if (focus == w) return true;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(display_, focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }

 private:
  template <class F>
  static bool wait(F condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

class DeepLinkProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      GTEST_SKIP() << "needs an X display: run the tests under xvfb-run";
    }
    ASSERT_TRUE(probe_.ok());
    home_ = fs::temp_directory_path() / ("vq-e2e-deeplink-" + std::to_string(getpid()));
    fs::create_directories(home_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!home_.empty()) fs::remove_all(home_, ec);
  }

  // A private home; HTTP(S) through `proxy` except for the local pages.
  Env env(const ConnectRecorder& proxy, const std::string& app_url) const {
    Env e{{"HOME", home_.string()},
          {"XDG_DATA_HOME", (home_ / "data").string()},
          {"XDG_CACHE_HOME", (home_ / "cache").string()},
          {"XDG_CONFIG_HOME", (home_ / "config").string()},
          {"XDG_CURRENT_DESKTOP", std::nullopt},
          {"VQ_APP_URL", app_url}};
    for (const char* v : {"HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"}) {
      e[v] = std::nullopt;
    }
    e["http_proxy"] = proxy.url();
    e["https_proxy"] = proxy.url();
    e["no_proxy"] = "localhost,127.0.0.1";
    return e;
  }

  void close_and_expect_zero(ChildProcess& child) {
    auto window = probe_.wait_for_window(child.pid(), 20s);
    ASSERT_TRUE(window) << "no window; stderr:\n" << child.stderr_text();
    probe_.send_delete_window(*window);
    auto status = child.wait(20s);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << child.stderr_text();
  }

  const std::string connect_to_apex = "CONNECT " + config::apex_host() + ":443 HTTP/1.1";
  XProbe probe_;
  fs::path home_;
};

std::string page_reporting(const std::string& script) {
  return "<!doctype html><meta charset=utf-8><script>"
         "function report(name, value) {"
         "  return fetch('/report/' + name + '?data=' + encodeURIComponent(JSON.stringify(value)));"
         "}" +
         script + "</script>";
}

TEST_F(DeepLinkProgram, ALaunchByAnOAuthCallbackSendsMainToTheServiceCallbackPage) {
  TestHttpServer server;
  server.page("/", page_reporting("report('loaded', location.href);"));
  server.start();
  ConnectRecorder proxy;
  ChildProcess child({VQ_VELQUIN_BIN, "velquin://auth/callback?code=abc"},
                     env(proxy, server.origin("localhost") + "/"));
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(proxy.wait_for(connect_to_apex, 20s))
      << "proxy saw: " << testing::PrintToString(proxy.lines()) << "\nstderr:\n"
      << child.stderr_text();
  close_and_expect_zero(child);
}

TEST_F(DeepLinkProgram, ALaunchByAnotherVelquinUrlLeavesTheAppAsItIs) {
  TestHttpServer server;
  server.page("/", page_reporting("setTimeout(() => report('still', location.href), 1500);"));
  server.start();
  ConnectRecorder proxy;
  ChildProcess child({VQ_VELQUIN_BIN, "velquin://settings/profile?code=abc"},
                     env(proxy, server.origin("localhost") + "/"));
  ASSERT_TRUE(child.started());
  auto still = server.wait_for("/report/still", 20s);
  ASSERT_TRUE(still) << child.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(still->param("data")), server.origin("localhost") + "/");
  EXPECT_EQ(proxy.lines(), std::vector<std::string>{});
  close_and_expect_zero(child);
}

TEST_F(DeepLinkProgram, ASecondLaunchByACallbackIsRelayedByTheFirstWhichTakesTheFocus) {
  TestHttpServer server;
  server.page("/", page_reporting("report('loaded', location.href);"));
  server.start();
  ConnectRecorder proxy;
  const Env environment = env(proxy, server.origin("localhost") + "/");
  ChildProcess first({VQ_VELQUIN_BIN}, environment);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(server.wait_for("/report/loaded", 20s)) << first.stderr_text();
  auto window = probe_.wait_for_window(first.pid(), 20s);
  ASSERT_TRUE(window);
  ASSERT_TRUE(fs::is_socket(kSocket));
  EXPECT_EQ(proxy.lines(), std::vector<std::string>{}) << "nothing left the app before";

  FocusThief thief;
  ASSERT_TRUE(thief.steal(5s)) << "the X server here cannot move the focus";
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
  EXPECT_TRUE(thief.wait_for_focus_in(*window, 10s)) << "main did not take the focus";
  close_and_expect_zero(first);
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
  ConnectRecorder proxy;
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
  close_and_expect_zero(first);
}

}  // namespace
}  // namespace vq::test
