// The pages come from the network; the engine's web process that runs them
// is confined: its own mount namespace, in which the user's files are not
// there, while the page and its bridge work as before.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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
namespace fs = std::filesystem;
using nlohmann::json;

// The parent of `pid` from /proc, or 0.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  pid_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

bool descends_from(pid_t pid, pid_t ancestor) {
  for (int depth = 0; pid > 1 && depth < 16; ++depth) {
    pid = parent_of(pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// The engine's web processes started by `program`.
std::vector<pid_t> web_processes_of(pid_t program) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    if (command.starts_with("WebKitWebProces") && descends_from(pid, program)) {
      out.push_back(pid);
    }
  }
  return out;
}

std::string mount_namespace(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", ec).string();
}

TEST(WebProcessSandbox, HasItsOwnMountsWithoutTheUsersFilesAndTheBridgeStillWorks) {
  VQ_REQUIRE_DISPLAY();
  XProbe probe;
  ASSERT_TRUE(probe.ok());
  TestHttpServer server(3000);
  ASSERT_EQ(server.port(), 3000) << "port 3000 is taken";
  server.page("/", program_page(R"js(
    await report('version', await outcome(I.invoke('plugin:app|version')))
    report('done')
  )js"));
  server.start();
  ProgramHome home;
  const fs::path secret = home.path() / "Documents" / "secret.txt";
  fs::create_directories(secret.parent_path());
  std::ofstream(secret) << "the user's own file\n";

  ChildProcess program({VQ_VELQUIN_BIN}, home.env("http://localhost:3000/"));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(server.wait_for("/report/done", 30s)) << program.stderr_text();
  auto version = server.wait_for("/report/version", 0ms);
  ASSERT_TRUE(version);
  EXPECT_EQ(json::parse(version->body, nullptr, false), json({{"ok", "0.2.15"}}));

  const auto web = web_processes_of(program.pid());
  ASSERT_FALSE(web.empty()) << "no web process found under the program";
  const std::string own = mount_namespace(program.pid());
  ASSERT_FALSE(own.empty());
  for (pid_t pid : web) {
    SCOPED_TRACE("web process " + std::to_string(pid));
    EXPECT_NE(mount_namespace(pid), own);
    // Its view of the file system, from outside.
    const fs::path root = "/proc/" + std::to_string(pid) + "/root";
    std::error_code ec;
    EXPECT_TRUE(fs::exists(root / "usr/lib", ec)) << "its root is not readable from here";
    EXPECT_FALSE(fs::exists(root / secret.relative_path(), ec)) << "it sees the user's file";
    EXPECT_FALSE(fs::exists(root / secret.parent_path().relative_path(), ec));
  }
  close_program(probe, program);
}

}  // namespace
}  // namespace vq::test
