// Ending and restarting the real `velquin` program from its page through
// plugin:process. This test program is the subreaper of what it starts, so
// the relaunched program becomes its child once the old one has ended.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "e2e/x11_probe.h"
#include "support/program_test.h"
#include "support/report_script.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the real program against a local page whose first load asks plugin:process to restart or
// exit, then judges the outcome from outside: by exit status, the page's reports, the program's
// socket file and the processes in /proc. serve_pages separates the first load from later ones, so
// a relaunched program does not repeat the request. The fixture becomes subreaper before a test
// starts anything, which lets program_child recognise a relaunched program by its parent pid and
// lets the test wait for it.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The first load of "/" runs `first_script`; every later load only reports
// itself as /report/loaded-<n>.
void serve_pages(TestHttpServer& server, const std::string& first_script) {
  // The handler outlives this function, so it shares ownership of the counter; the counter is
  // atomic because httplib answers requests on worker threads.
  auto loads = std::make_shared<std::atomic<int>>(0);
  server.raw().Get("/", [loads, first_script](const httplib::Request&, httplib::Response& res) {
    const int n = ++*loads;
    // Load 1 gets report('loaded-1', true); followed by first_script, load 2 only
    // report('loaded-2', true);. Without the split, a restarted program would ask for another
    // restart each time.
    const std::string script = std::string(kQueryReportScript) + "report('loaded-" +
                               std::to_string(n) + "', true);" +
                               (n == 1 ? first_script : std::string());
    // A load answered from the engine's cache would not reach this handler, and the counter would
    // stand still.
    res.set_header("Cache-Control", "no-store");
    res.set_content("<!doctype html><html><body><script>" + script + "</script></body></html>",
                    "text/html; charset=utf-8");
  });
}

class ProcessControlProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    // The web engine's helpers of an ended program end soon after it.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // The attribute belongs to the whole test process, so it is cleared for the tests that run
    // after this one.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // A private home, no proxy, the page's address.
  Env env(const std::string& app_url) const {
    Env e = home_.env();
    e["VQ_APP_URL"] = app_url;
    return e;
  }

  // A child of ours running the program, other than `except`.
  static std::optional<pid_t> program_child(pid_t except) {
    // The exe links in /proc hold resolved paths, so the comparison needs the resolved path of the
    // program too.
    const fs::path program = fs::canonical(VQ_VELQUIN_BIN);
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      // Entries such as "self" or "meminfo" are not processes, and stoi would throw on them.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (pid == except) continue;
      std::error_code ec;
      // A process may have ended since the listing, or its link may be unreadable. With an error
      // code that yields an empty path, which does not match, instead of an exception.
      if (fs::read_symlink(entry.path() / "exe", ec) != program) continue;
      // Field 4 of stat is the parent, after the parenthesised name.
      const std::string stat = read(entry.path() / "stat");
      // The name may contain spaces and parentheses itself, hence the search for the last one.
      // From "12 (a b) S 7" the rest is "S 7", so the state is S and the parent 7.
      std::istringstream rest(stat.substr(stat.rfind(')') + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == getpid()) return pid;
    }
    return std::nullopt;
  }

  // The kernel ends each argument with a NUL byte, so splitting there keeps spaces inside
  // arguments and adds no empty one at the end.
  static std::vector<std::string> command_line(pid_t pid) {
    const std::string raw = read("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::istringstream in(raw);
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }
};

TEST_F(ProcessControlProgram, RestartStartsTheProgramAgainWithItsArgumentsAfterTheOldGuardIsGone) {
  TestHttpServer server(3000);
  ASSERT_GT(server.port(), 0) << "port 3000 is taken";
  serve_pages(server,
              "window.__QUARN_INTERNALS__.invoke('plugin:process|restart')"
              ".then((r) => report('answer', r), (e) => report('refused', String(e)));");
  server.start();
  ChildProcess old({VQ_VELQUIN_BIN, "--flag", "notes.txt"}, env(server.origin("localhost") + "/"));
  ASSERT_TRUE(old.started());

  auto status = old.wait(30s);
  ASSERT_TRUE(status) << "the old program did not end";
  EXPECT_EQ(*status, 0) << old.stderr_text();
  EXPECT_FALSE(server.wait_for("/report/refused", 0ms));

  // The new program finds no socket of the old guard and becomes the guard.
  auto again = server.wait_for("/report/loaded-2", 30s);
  ASSERT_TRUE(again) << "the relaunched program did not load the page; old stderr:\n"
                     << old.stderr_text();
  // The second load has shown that the new program is running, so one pass over /proc is enough.
  auto pid = program_child(old.pid());
  ASSERT_TRUE(pid) << "no relaunched program among our children";
  // The relaunch is expected to name the program by its resolved path, with the original arguments
  // in their order.
  EXPECT_EQ(command_line(*pid), (std::vector<std::string>{fs::canonical(VQ_VELQUIN_BIN).string(),
                                                          "--flag", "notes.txt"}));
  EXPECT_TRUE(fs::is_socket(kProgramSocket));

  auto window = probe_.wait_for_window(*pid, 20s);
  ASSERT_TRUE(window);
  probe_.send_delete_window(*window);
  int new_status = -1;
  // No ChildProcess object owns this program, so the test reaps it by pid, which works only
  // because the subreaper setting made it our child.
  ASSERT_EQ(waitpid(*pid, &new_status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(new_status) && WEXITSTATUS(new_status) == 0) << new_status;
  EXPECT_FALSE(fs::exists(kProgramSocket));
}

// The page asks for code 3, yet the expected status is 0: the requested code is accepted but does
// not become the exit status.
TEST_F(ProcessControlProgram, ExitWithACodeEndsTheProgramWithStatusZero) {
  TestHttpServer server(3000);
  ASSERT_GT(server.port(), 0) << "port 3000 is taken";
  serve_pages(server,
              "window.__QUARN_INTERNALS__.invoke('plugin:process|exit', {code: 3})"
              ".then((r) => report('answer', r), (e) => report('refused', String(e)));");
  server.start();
  ChildProcess child({VQ_VELQUIN_BIN}, env(server.origin("localhost") + "/"));
  ASSERT_TRUE(child.started());
  auto status = child.wait(30s);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_EQ(*status, 0) << child.stderr_text();
  EXPECT_FALSE(server.wait_for("/report/refused", 0ms));
  EXPECT_FALSE(fs::exists(kProgramSocket));
  // A relaunch would have been started before the old program ended.
  EXPECT_FALSE(program_child(child.pid())) << "something was relaunched";
}

TEST_F(ProcessControlProgram, AnExitCodeThatIsNoIntegerIsRefusedAndTheProgramGoesOn) {
  TestHttpServer server(3000);
  ASSERT_GT(server.port(), 0) << "port 3000 is taken";
  serve_pages(server,
              "window.__QUARN_INTERNALS__.invoke('plugin:process|exit', {code: 'x'})"
              ".then((r) => report('answer', r), (e) => report('refused', e));");
  server.start();
  ChildProcess child({VQ_VELQUIN_BIN}, env(server.origin("localhost") + "/"));
  ASSERT_TRUE(child.started());
  auto refused = server.wait_for("/report/refused", 20s);
  ASSERT_TRUE(refused) << child.stderr_text();
  // This script reports the rejection value itself rather than String(e), so the comparison also
  // shows that it is a plain string.
  EXPECT_EQ(nlohmann::json::parse(refused->param("data")),
            "invalid args `code` for command `exit`: invalid type: string \"x\", expected i32");
  // Checked before the window is closed below, so that the exit seen at the end comes from closing
  // and not from the refused call.
  EXPECT_FALSE(child.exited());
  auto window = probe_.wait_for_window(child.pid(), 20s);
  ASSERT_TRUE(window);
  probe_.send_delete_window(*window);
  EXPECT_EQ(child.wait(20s), 0);
}

}  // namespace
}  // namespace vq::test
