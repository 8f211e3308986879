// Exit and restart requests of a real application (the probe program), run
// as child processes under the X server. This test program is the
// subreaper of everything they start: a relaunched process, once its parent
// has ended, is ours to wait for, which also shows it descends from the
// probe.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "e2e/child_process.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RestartFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display";
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    dir_ = fs::temp_directory_path() / ("vq-restart-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dir_ = fs::canonical(dir_);
    log_ = dir_ / "log";
  }
  void TearDown() override {
    // Whatever is left of the runs (nothing, when all went well).
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Copies the probe program to `path` (creating its folders).
  static void install_probe(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(VQ_RESTART_PROBE_BIN, path, fs::copy_options::overwrite_existing);
  }

  // Runs the probe to its end; returns its exit status.
  int run_probe(const std::vector<std::string>& argv) {
    ChildProcess child(argv, {});
    EXPECT_TRUE(child.started());
    first_pid_ = child.pid();
    auto status = child.wait(30s);
    EXPECT_TRUE(status) << "the probe did not end";
    return status.value_or(-1);
  }

  // The "start" records, parsed.
  std::vector<json> starts() const {
    std::vector<json> out;
    for (const auto& line : lines_of(log_)) {
      if (line.rfind("start ", 0) == 0) out.push_back(json::parse(line.substr(6)));
    }
    return out;
  }

  // Waits for the relaunched process to record itself and end; returns its
  // start record.
  json relaunched() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (starts().size() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    auto all = starts();
    if (all.size() < 2) {
      ADD_FAILURE() << "nothing was relaunched";
      return json::object();
    }
    const pid_t pid = all[1]["pid"].get<pid_t>();
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid) << "the relaunched process is not ours to reap";
    EXPECT_EQ(status, 0);
    return all[1];
  }

  // No process started by the probe is left anywhere (not even as a zombie).
  static bool nothing_was_started() {
    errno = 0;
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  fs::path dir_;
  fs::path log_;
  pid_t first_pid_ = -1;
};

TEST_F(RestartFixture, RestartStartsTheProgramAgainOnceEveryServiceHasSeenTheExit) {
  const fs::path probe = dir_ / "app" / "probe";
  install_probe(probe);
  const std::vector<std::string> argv{probe.string(), log_.string(), "restart", "a b", "",
                                      "--flag"};
  EXPECT_EQ(run_probe(argv), 0);
  const json again = relaunched();
  ASSERT_TRUE(again.contains("exe"));

  EXPECT_EQ(again["exe"], probe.string());
  EXPECT_EQ(again["argv0"], probe.string());
  EXPECT_EQ(again["args"], json(std::vector<std::string>(argv.begin() + 1, argv.end())));
  EXPECT_EQ(again["guard_exists"], false) << "started before the exit event removed the guard";

  // The old process's record, and where the new one's start falls in it.
  const auto all = lines_of(log_);
  std::vector<std::string> old_lines;
  std::ptrdiff_t new_start = -1;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind("start ", 0) != 0) {
      old_lines.push_back(all[i]);
    } else if (json::parse(all[i].substr(6))["pid"] != first_pid_) {
      new_start = static_cast<std::ptrdiff_t>(i);
    }
  }
  const std::vector<std::string> expected{"answer null",     "exit-requested 2147483647",
                                          "run-exit",        "exit-event first",
                                          "exit-event last", "cleanup first",
                                          "cleanup last",    "end 0"};
  EXPECT_EQ(old_lines, expected);
  // After every exit event and the clean-up registered before the service.
  const auto cleanup_first = std::find(all.begin(), all.end(), "cleanup first") - all.begin();
  EXPECT_GT(new_start, cleanup_first);
}

TEST_F(RestartFixture, ExitEndsTheProgramWithStatusZeroAndStartsNothing) {
  const fs::path probe = dir_ / "probe";
  install_probe(probe);
  EXPECT_EQ(run_probe({probe.string(), log_.string(), R"(exit:{"code":3})"}), 0);
  const std::vector<std::string> expected{
      "answer null",     "exit-requested 3", "run-exit",     "exit-event first",
      "exit-event last", "cleanup first",    "cleanup last", "end 0"};
  auto lines = lines_of(log_);
  lines.erase(lines.begin());  // the start record
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(nothing_was_started());
}

TEST_F(RestartFixture, AnExitCodeThatIsNoSigned32BitIntegerIsRefused) {
  const fs::path probe = dir_ / "probe";
  install_probe(probe);
  struct Case {
    const char* body;
    std::string answer;
  };
  const Case cases[] = {
      {R"({})", "command exit missing required key code"},
      {R"({"code":"3"})", "invalid type: string \\\"3\\\", expected i32"},
      {R"({"code":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"code":1.5})", "invalid type: floating point `1.5`, expected i32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fs::remove(log_);
    EXPECT_EQ(run_probe({probe.string(), log_.string(), std::string("exit:") + c.body}), 0);
    const auto lines = lines_of(log_);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "answer !\"invalid args `code` for command `exit`: " + c.answer + "\"");
    EXPECT_EQ(lines[2], "exit-requested 0");  // the probe's own plain exit
    EXPECT_TRUE(nothing_was_started());
  }
}

TEST_F(RestartFixture, InABundleTheExecutableNamedByInfoPlistIsStarted) {
  const fs::path macos = dir_ / "Probe.app" / "Contents" / "MacOS";
  install_probe(macos / "probe-old");
  install_probe(macos / "probe-new");
  for (const char* format : {"xml", "bin"}) {
    SCOPED_TRACE(format);
    fs::remove(log_);
    const fs::path source = dir_ / "Info.source.plist";
    std::ofstream(source) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                             "<dict><key>CFBundleExecutable</key><string>probe-new</string>"
                             "</dict></plist>\n";
    const std::string convert = "plistutil -i '" + source.string() + "' -o '" +
                                (macos.parent_path() / "Info.plist").string() + "' -f " + format;
    ASSERT_EQ(std::system(convert.c_str()), 0);
    EXPECT_EQ(run_probe({(macos / "probe-old").string(), log_.string(), "restart", "x"}), 0);
    const json again = relaunched();
    ASSERT_TRUE(again.contains("exe"));
    EXPECT_EQ(again["exe"], (macos / "probe-new").string());
    EXPECT_EQ(again["args"], json({log_.string(), "restart", "x"}));
  }
}

TEST_F(RestartFixture, AfterAnUpdateReplacedTheDirectoryTheNewProgramIsStarted) {
  // The running executable's file is gone by the time of the restart: its
  // directory was moved aside and deleted, a new copy put in its place.
  const fs::path probe = dir_ / "app" / "probe";
  install_probe(probe);
  const fs::path trigger = dir_ / "trigger";
  ChildProcess child({probe.string(), log_.string(), "restart-when:" + trigger.string()}, {});
  ASSERT_TRUE(child.started());
  first_pid_ = child.pid();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto ready = [&] {
    const auto lines = lines_of(log_);
    return std::find(lines.begin(), lines.end(), "ready") != lines.end();
  };
  while (!ready() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(ready());

  fs::rename(dir_ / "app", dir_ / "old");
  install_probe(probe);
  fs::remove_all(dir_ / "old");
  std::ofstream(trigger) << "";

  auto status = child.wait(30s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  const json again = relaunched();
  ASSERT_TRUE(again.contains("exe"));
  EXPECT_EQ(again["exe"], probe.string());
}

TEST_F(RestartFixture, AProgramStartedThroughALinkIsStartedAgainFromItsRealPath) {
  // The kernel reports the running executable with links resolved, so the
  // relaunch goes to the file itself, never through the link.
  const fs::path probe = dir_ / "real" / "probe";
  install_probe(probe);
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");
  EXPECT_EQ(run_probe({(dir_ / "linked" / "probe").string(), log_.string(), "restart"}), 0);
  const json again = relaunched();
  ASSERT_TRUE(again.contains("exe"));
  EXPECT_EQ(again["exe"], probe.string());
  EXPECT_EQ(again["argv0"], probe.string());
}

}  // namespace
}  // namespace vq::test
