// The real `velquin` program, started as a child process under the X server
// with VQ_APP_URL pointing at pages served by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/test_http_server.h"
#include "config/context.h"
#include "config/service_hosts.h"
#include "e2e/child_process.h"
#include "e2e/x11_probe.h"
#include "e2e/xdnd_source.h"
#include "support/program_close.h"
#include "support/program_test.h"
#include "support/recording_proxy.h"
#include "support/report_script.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Starts the built program as a child process and judges it from outside: by the JSON reports its
// page sends to a local server, the windows an X11 probe sees, the requests a proxy or a fake
// opener records, its stderr and its exit status. Where pages are involved, they are in place and
// the server is running before the child starts, since the program goes to VQ_APP_URL at launch.
// Waits have time limits, and a program that would keep running is ended through close_program
// before the last checks on what it left behind.
constexpr const char kUserAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/149.0.0.0 Safari/537.36 VelquinDesktop/1.0";

// The report helper sits in the head so that report() exists when the body script runs. The script
// is inserted as it stands, so it must not contain a closing script tag.
std::string page_with(const std::string& script) {
  return std::string("<!doctype html><html><head><meta charset=utf-8><script>") +
         kQueryReportScript + "</script></head><body><script>" + script + "</script></body></html>";
}

class VelquinProgram : public ProgramTest {
 protected:
  // The program's environment: ours, with a private home for the engine's
  // data, no proxy, no VQ_APP_URL; then `extra` on top.
  Env env(const Env& extra) const {
    Env e = home_.env();
    // An empty optional removes the variable, which differs from setting it to an empty string:
    // the first lets the program use its own address, the second stops its startup.
    e["VQ_APP_URL"] = std::nullopt;
    // Assignment lets extra replace entries that are already there; an insert would keep the
    // removed VQ_APP_URL.
    for (const auto& [k, v] : extra) e[k] = v;
    return e;
  }
};

TEST_F(VelquinProgram, PageSeesTheExactUserAgentInScriptAndInRequestHeaders) {
  TestHttpServer server;
  server.page("/", page_with("report('ua', navigator.userAgent);"));
  server.start();
  ChildProcess child({VQ_VELQUIN_BIN}, env({{"VQ_APP_URL", server.origin("localhost") + "/"}}));
  ASSERT_TRUE(child.started());

  auto report = server.wait_for("/report/ua", 20s);
  ASSERT_TRUE(report) << child.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(report->param("data")), kUserAgent);
  EXPECT_EQ(report->header("User-Agent"), kUserAgent);
  // The page was requested before it could report, so its request is already recorded and no
  // waiting is needed.
  auto page = server.wait_for("/", 0ms);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->header("User-Agent"), kUserAgent);
  close_program(probe_, child);
}

TEST_F(VelquinProgram, MainWindowAsTheXServerSeesIt) {
  TestHttpServer server;
  server.page("/", page_with("report('viewport', [innerWidth, innerHeight]);"));
  server.start();
  ChildProcess child({VQ_VELQUIN_BIN}, env({{"VQ_APP_URL", server.origin("localhost") + "/"}}));
  ASSERT_TRUE(child.started());
  auto window = probe_.wait_for_window(child.pid(), 20s);
  ASSERT_TRUE(window) << child.stderr_text();

  EXPECT_EQ(probe_.title(*window), "Velquin");
  EXPECT_EQ(probe_.wm_name(*window), "Velquin");
  // The page gets the inner size; the menu bar sits above it in the window.
  auto viewport = server.wait_for("/report/viewport", 20s);
  ASSERT_TRUE(viewport) << child.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(viewport->param("data")), nlohmann::json({1440, 900}));
  const auto g = probe_.geometry(*window);
  // The bar's height is measured rather than fixed. A window 925 high gives 25, and the minimum
  // height expected below is then 720 + 25 = 745.
  const int menu_bar = g.height - 900;
  EXPECT_EQ(g.width, 1440);
  EXPECT_GT(menu_bar, 0);
  EXPECT_LT(menu_bar, 100);
  EXPECT_EQ(probe_.min_size(*window), std::make_pair(1180, 720 + menu_bar));
  // The default window icon: the context's 32x32 RGBA pixels, as ARGB.
  const window_shell::Icon icon = config::default_window_icon();
  // Width and height come first, then one value per pixel, row by row, as in the window icon
  // property of X11 desktops.
  std::vector<unsigned long> expected_icon{icon.width, icon.height};
  // The alpha byte moves from last to first: the bytes 10 20 30 FF become FF102030. The bound i +
  // 3 leaves out an incomplete pixel at the end.
  for (size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
    expected_icon.push_back(static_cast<unsigned long>(icon.rgba[i + 3]) << 24 |
                            static_cast<unsigned long>(icon.rgba[i]) << 16 |
                            static_cast<unsigned long>(icon.rgba[i + 1]) << 8 | icon.rgba[i + 2]);
  }
  EXPECT_EQ(probe_.icon(*window), expected_icon);
  // Centring is checked only on a screen that has room for the page. On 1920x1080, x is 240, and a
  // window 925 high has y = 155 / 2 = 77, because the division drops the half.
  if (probe_.screen_width() >= 1440 && probe_.screen_height() >= 900) {
    // No window manager here: the window's own position is the centred one.
    EXPECT_EQ(g.x, (probe_.screen_width() - 1440) / 2);
    EXPECT_EQ(g.y, (probe_.screen_height() - g.height) / 2);
  }
  close_program(probe_, child);
}

TEST_F(VelquinProgram, QuitAndCloseWindowKeysEndTheProgramLikeClosingMain) {
  TestHttpServer server;
  server.page("/", page_with("report('loaded', true);"));
  server.start();
  // Either key ends the program, so each round needs a fresh child; the server and its page serve
  // both.
  for (const char* keys : {"ctrl+q", "ctrl+w"}) {
    SCOPED_TRACE(keys);
    ChildProcess child({VQ_VELQUIN_BIN}, env({{"VQ_APP_URL", server.origin("localhost") + "/"}}));
    ASSERT_TRUE(child.started());
    auto window = probe_.wait_for_window(child.pid(), 20s);
    ASSERT_TRUE(window) << child.stderr_text();
    // Real key presses (XTEST) on the focused window, as a user types them.
    ChildProcess xdotool(
        {"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(*window), "key", keys},
        env({}));
    // A failure here means the keys were not sent, which keeps it apart from a program that
    // ignores them.
    EXPECT_EQ(xdotool.wait(10s), 0);
    auto status = child.wait(20s);
    ASSERT_TRUE(status) << "still running after " << keys;
    EXPECT_EQ(*status, 0) << child.stderr_text();
  }
}

TEST_F(VelquinProgram, WithoutVqAppUrlTheFirstNavigationGoesToTheServiceOrigin) {
  // No network here: the engine's request is observed at a proxy, which the
  // system proxy settings (the conventional variables) send it to.
  RecordingProxy proxy;
  const std::string proxy_url = proxy.url();
  // VQ_APP_URL stays unset through env(). The desktop's name is removed so that the proxy choice
  // does not depend on the desktop the tests run under.
  ChildProcess child({VQ_VELQUIN_BIN}, env({{"https_proxy", proxy_url},
                                            {"http_proxy", proxy_url},
                                            {"XDG_CURRENT_DESKTOP", std::nullopt}}));
  ASSERT_TRUE(child.started());
  // For HTTPS a proxy sees just the host and port in a CONNECT line, not the path, so this line is
  // what can be known of the navigation.
  const std::string expected = "CONNECT " + config::apex_host() + ":443 HTTP/1.1";
  // A failed expectation lets the test go on, so the program is still closed below.
  EXPECT_TRUE(proxy.wait_for(expected, 20s))
      << "proxy saw: " << testing::PrintToString(proxy.lines()) << "\nstderr:\n"
      << child.stderr_text();
  close_program(probe_, child);
}

TEST_F(VelquinProgram, EmptyOrRelativeVqAppUrlStopsStartupBeforeAnyWindow) {
  // An empty value counts as set and is refused instead of falling back to the service's address;
  // "velquin" has no scheme and so is not absolute.
  for (const char* value : {"", "velquin"}) {
    SCOPED_TRACE(std::string("VQ_APP_URL=") + value);
    ChildProcess child({VQ_VELQUIN_BIN}, env({{"VQ_APP_URL", value}}));
    ASSERT_TRUE(child.started());
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A limit of zero only polls the child. Between polls the probe takes in X events for 20 ms at
    // a time, so that even a window shown briefly is noticed.
    while (!(status = child.wait(0ms)) && std::chrono::steady_clock::now() < deadline) {
      probe_.collect_events(20ms);
    }
    // Picks up events that arrived between the last round and the program's end, before the check
    // for mapped windows.
    probe_.collect_events(0ms);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 1);
    const std::string err = child.stderr_text();
    // The text is compared up to the colon and space, which leaves the reason that follows free to
    // vary.
    EXPECT_NE(err.find(std::string("Failed to setup app: VQ_APP_URL is not an absolute URL (\"") +
                       value + "\"): "),
              std::string::npos)
        << err;
    EXPECT_FALSE(probe_.mapped_a_window(child.pid()));
  }
}

TEST_F(VelquinProgram, ContextFailureWritesExactlyOneLineAndEndsWith101) {
  // The modes are the ones failing_context.cpp understands. A returned error, an exception and a
  // thread that ends without a result must all look the same from outside.
  for (const char* mode : {"error", "throw", "exit-thread"}) {
    SCOPED_TRACE(mode);
    ChildProcess child({VQ_FAILING_CONTEXT_BIN, mode}, env({}));
    ASSERT_TRUE(child.started());
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!(status = child.wait(0ms)) && std::chrono::steady_clock::now() < deadline) {
      probe_.collect_events(20ms);
    }
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 101);
    const std::string err = child.stderr_text();
    // Counting newlines catches a second message, such as one the C++ runtime prints for an
    // uncaught exception.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Searching backwards from position 0 can match only at the very start, so nothing may come
    // before this text, while the cause after it is left open.
    EXPECT_EQ(err.rfind("the generated application context failed during creation", 0), 0u) << err;
    EXPECT_FALSE(probe_.mapped_a_window(child.pid()));
  }
}

// Both display variables are removed, so that a Wayland session on the machine cannot stand in for
// the missing X display.
TEST_F(VelquinProgram, AnApplicationThatCannotBeBuiltWritesOneLineAndEndsWith101) {
  // Without a display the window shell cannot start.
  ChildProcess child({VQ_VELQUIN_BIN},
                     env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}));
  ASSERT_TRUE(child.started());
  auto status = child.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 101);
  // All of stderr is compared, so a single extra warning would fail the test too.
  EXPECT_EQ(child.stderr_text(),
            "error while running velquin application: cannot open display: DISPLAY is not set\n");
}

// A stand-in for the desktop's opener that writes down what it was asked to
// open, found first on PATH.
class RecordingOpener {
 public:
  // The script appends its arguments, joined by spaces, as one line to the log. The log's path is
  // put between single quotes, so dir must not contain one.
  explicit RecordingOpener(const fs::path& dir) : dir_(dir / "bin"), log_(dir / "opened.log") {
    fs::create_directories(dir_);
    std::ofstream script(dir_ / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log_.string() << "'\n";
    // The text has to be written out before the script runs, and Linux refuses to execute a file
    // that is still open for writing.
    script.close();
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
  }
  // Programs are looked up from left to right, so the script is found before the system's
  // xdg-open. PATH must be set in the test's own environment.
  std::string path_value() const { return dir_.string() + ":" + std::getenv("PATH"); }
  // The lines logged, once at least `count` are there (or the time is up).
  std::vector<std::string> wait_for(size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    // The log is read at least once, even with a limit of zero, and from its start each time.
    // Until the opener has run there is no file, which reads as no lines.
    do {
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    // When the time is up this returns what is there, so the caller's comparison shows what was
    // missing; lines beyond count are returned as well.
    return lines;
  }

 private:
  fs::path dir_;
  fs::path log_;
};

TEST_F(VelquinProgram, AFirstAddressOffTheServiceHostsGoesToTheBrowserAndTheWindowStaysEmpty) {
  TestHttpServer server;
  server.page("/start", page_with("report('loaded', true);"));
  server.start();
  RecordingOpener opener(home_.path());
  const std::string address = server.origin("127.0.0.1") + "/start?x=1";
  ChildProcess child({VQ_VELQUIN_BIN},
                     env({{"VQ_APP_URL", address}, {"PATH", opener.path_value()}}));
  ASSERT_TRUE(child.started());
  // Comparing the whole list also checks that the address was opened once at this point, with its
  // query intact.
  EXPECT_EQ(opener.wait_for(1, 20s), std::vector<std::string>{address});
  auto window = probe_.wait_for_window(child.pid(), 20s);
  ASSERT_TRUE(window);  // the window is there, but nothing was loaded into it
  close_program(probe_, child);
  // Looked at after the program was closed, so that a late request counts too.
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/start");
}

TEST_F(VelquinProgram, ALinkOffTheServiceHostsGoesToTheBrowserAndThePageStays) {
  TestHttpServer server;
  const std::string elsewhere = server.origin("127.0.0.1") + "/elsewhere";
  // The page tries to leave at once and reports its address 500 ms later. Had the navigation gone
  // through, the timer would have gone with the page and no report would come.
  server.page("/", page_with("location.href = '" + elsewhere +
                             "'; setTimeout(() => report('still', location.href), 500);"));
  server.page("/elsewhere", page_with("report('left', true);"));
  server.start();
  RecordingOpener opener(home_.path());
  ChildProcess child({VQ_VELQUIN_BIN}, env({{"VQ_APP_URL", server.origin("localhost") + "/"},
                                            {"PATH", opener.path_value()}}));
  ASSERT_TRUE(child.started());
  auto still = server.wait_for("/report/still", 20s);
  ASSERT_TRUE(still) << child.stderr_text();
  EXPECT_EQ(nlohmann::json::parse(still->param("data")), server.origin("localhost") + "/");
  EXPECT_EQ(opener.wait_for(1, 10s), std::vector<std::string>{elsewhere});
  close_program(probe_, child);
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/elsewhere");
}

TEST_F(VelquinProgram, ADroppedFileReachesThePageAsWebDragEventsAndNeverReplacesIt) {
  TestHttpServer server;
  // The page watches the drag but does not take the drop, which is when the
  // engine would load the file in its place; its ticks show it is still there.
  server.page("/", page_with(R"(
    const id = Math.random();
    let n = 0;
    const seen = new Set();
    for (const type of ['dragenter', 'dragover']) {
      document.addEventListener(type, e => {
        if (seen.has(type)) return;
        seen.add(type);
        report(type, Array.from(e.dataTransfer.types));
      });
    }
    setInterval(() => report('tick', {id, n: n++, href: location.href}), 100);
  )"));
  server.start();
  const fs::path file = home_.path() / "dropped.txt";
  std::ofstream(file) << "a file from the desktop\n";
  ChildProcess child({VQ_VELQUIN_BIN}, env({{"VQ_APP_URL", server.origin("localhost") + "/"}}));
  ASSERT_TRUE(child.started());
  // The ticks are set up after the drag listeners in the same script, so the first tick shows that
  // the listeners are in place before the drag starts.
  ASSERT_TRUE(server.wait_for("/report/tick", 20s)) << child.stderr_text();
  auto window = probe_.wait_for_window(child.pid(), 20s);
  ASSERT_TRUE(window);
  const auto g = probe_.geometry(*window);

  // A text/uri-list ends each address with a carriage return and a line feed.
  XdndSource source("file://" + file.string() + "\r\n");
  // The drop goes to the middle of the window, in screen coordinates: at 240,77 with a size of
  // 1440x925 that is 960,539, well below the menu bar.
  const auto outcome = source.drag_and_drop(*window, g.x + g.width / 2, g.y + g.height / 2, 10s);
  EXPECT_GT(outcome.data_requests, 0);
  EXPECT_TRUE(outcome.finished);

  // Standard web drag-and-drop events reached the page, carrying the file.
  auto enter = server.wait_for("/report/dragenter", 10s);
  ASSERT_TRUE(enter);
  const auto types = nlohmann::json::parse(enter->param("data"));
  EXPECT_NE(std::find(types.begin(), types.end(), "text/uri-list"), types.end()) << types;

  // The same document keeps ticking after the drop.
  auto ticks = [&] {
    // Each call goes through all recorded requests again, so the result grows while the page
    // lives.
    std::vector<nlohmann::json> out;
    for (const auto& r : server.requests()) {
      if (r.path == "/report/tick") out.push_back(nlohmann::json::parse(r.param("data")));
    }
    return out;
  };
  // Counted after the drop has finished, so five more ticks must come from a page that outlived
  // it. At 100 ms each that takes about half a second.
  const size_t at_drop = ticks().size();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ticks().size() < at_drop + 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  const auto all = ticks();
  ASSERT_GE(all.size(), at_drop + 5) << "the page stopped after the drop";
  // The id is drawn once per document, so a reload of the same address would show as a second id
  // even though href stayed equal.
  for (const auto& t : all) {
    EXPECT_EQ(t["id"], all.front()["id"]);
    EXPECT_EQ(t["href"], server.origin("localhost") + "/");
  }
  close_program(probe_, child);
}

TEST_F(VelquinProgram, AFilePageLoadsItsFramesFollowsItsLinksAndReloads) {
  TestHttpServer server;
  // No page is registered: the pages come from disk, and the server is there to record their
  // reports.
  server.start();
  // The pages report to the server across origins: the request arrives even
  // though the page may not read the answer. A page moves on only once its
  // report is answered: leaving earlier would cancel the request.
  const std::string report = "function report(name, value) { return fetch('" + server.origin() +
                             "/report/' + name + '?data=' + encodeURIComponent(JSON.stringify("
                             "value)), { mode: 'no-cors' }).catch(() => {}) }";
  // Here report() returns the promise of its request, so a page can wait for it before moving on.
  // A failed request resolves as well and does not hold the page up.
  auto file_page = [&](const std::string& body) {
    return "<!doctype html><html><head><meta charset=utf-8><script>" + report +
           "</script></head><body>" + body + "</body></html>";
  };
  const fs::path pages = home_.path() / "pages";
  fs::create_directories(pages);
  // The link is clicked only after this page's own report is answered and the frame has posted its
  // message, which the frame does after its own report. Both are thus recorded before next.html
  // replaces them.
  std::ofstream(pages / "index.html") << file_page(
      "<script>"
      "const framed = new Promise((resolve) => window.addEventListener('message', resolve));"
      "Promise.all([report('index', location.pathname), framed])"
      ".then(() => document.getElementById('next').click());"
      "</script><iframe src='frame.html'></iframe><a id=next href='next.html'>next</a>");
  std::ofstream(pages / "frame.html") << file_page(
      "<script>report('frame', true).then(() => parent.postMessage('reported', '*'))</script>");
  // The first visit has the type "navigate", reports next-navigate and reloads. The second has the
  // type "reload", reports next-reload and stops there, which keeps the page from reloading for
  // ever.
  std::ofstream(pages / "next.html") << file_page(
      "<script>"
      "const kind = performance.getEntriesByType('navigation')[0].type;"
      "report('next-' + kind, location.pathname)"
      ".then(() => { if (kind !== 'reload') location.reload() });"
      "</script>");
  ChildProcess child({VQ_VELQUIN_BIN},
                     env({{"VQ_APP_URL", "file://" + (pages / "index.html").string()}}));
  ASSERT_TRUE(child.started());
  for (const char* name : {"index", "frame", "next-navigate", "next-reload"}) {
    EXPECT_TRUE(server.wait_for(std::string("/report/") + name, 20s))
        << name << " never loaded; stderr:\n"
        << child.stderr_text();
  }
  close_program(probe_, child);
}

TEST_F(VelquinProgram, ASecondLaunchHandsOverAndExitsBeforeAnyWindow) {
  const fs::path socket = kProgramSocket;
  TestHttpServer server;
  server.page("/", page_with("report('loaded', true);"));
  server.start();
  const Env environment = env({{"VQ_APP_URL", server.origin("localhost") + "/"}});
  ChildProcess first({VQ_VELQUIN_BIN}, environment);
  ASSERT_TRUE(first.started());
  // The first instance must be up before the second starts; otherwise the two would race for the
  // socket and either could become the one that stays.
  ASSERT_TRUE(server.wait_for("/report/loaded", 20s)) << first.stderr_text();
  EXPECT_TRUE(fs::is_socket(socket));

  ChildProcess second({VQ_VELQUIN_BIN, "velquin://auth/callback?code=abc"}, environment);
  ASSERT_TRUE(second.started());
  auto status = second.wait(20s);
  ASSERT_TRUE(status) << "the second launch did not hand over";
  EXPECT_EQ(*status, 0) << second.stderr_text();
  // Takes in the X events still pending, so that a window of the second launch would be known to
  // the check below.
  probe_.collect_events(0ms);
  EXPECT_FALSE(probe_.mapped_a_window(second.pid()));
  EXPECT_FALSE(first.exited()) << "the first instance must keep running";

  close_program(probe_, first);
  EXPECT_FALSE(fs::exists(socket)) << "the socket file outlived a normal exit";
}

}  // namespace
}  // namespace vq::test
