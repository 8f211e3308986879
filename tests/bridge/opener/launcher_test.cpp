// The open operation against recording launchers: how the default handler
// is started detached and the named-application launcher waited for.

#include "bridge/opener/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/opener/recording_script.h"
#include "bridge/opener/spawn.h"

namespace vq::bridge {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::wait_for_text;
using test::write_script;

// While alive: SIGPIPE ignored and SIGUSR1 blocked in this thread, and one
// descriptor of ours open without close-on-exec; none of it may reach a
// launched program.
class HostileParentState {
 public:
  // Ignored signals and the signal mask both survive fork and exec, and so does a descriptor
  // opened without O_CLOEXEC. A launched program therefore inherits all three unless the launching
  // code resets them.
  HostileParentState() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe_);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask_);
    fd_ = open("/dev/null", O_RDONLY);
  }
  // Puts back the saved mask and handler, so later tests in this process start from the state they
  // expect.
  ~HostileParentState() {
    close(fd_);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
  }
  int fd() const { return fd_; }

 private:
  struct sigaction old_pipe_;
  sigset_t old_mask_;
  int fd_ = -1;
};

// waitpid fails with ECHILD only when there is no child at all. A child still running gives 0 and
// an ended one gives its pid, so both a leftover process and an unreaped one make this false.
bool has_no_children() {
  errno = 0;
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(OpenDetached, StartsTheOpenerWithTheTargetInItsOwnSessionAndReturnsBeforeItEnds) {
  TempDir dir("opener");
  const fs::path log = dir.path() / "log";
  const fs::path release = dir.path() / "release";
  HostileParentState hostile;
  // Records itself, then stays until the test releases it.
  write_script(dir.path() / "opener",
               test::record_self_into(log, hostile.fd()) + "while [ ! -e '" + release.string() +
                   "' ]; do sleep 0.02; done\necho released >> '" + log.string() + "'\n");
  // The application launcher does not exist, so the call would fail if it picked that one although
  // no application is named.
  const opener::Launchers launchers{(dir.path() / "opener").string(), "/nonexistent/app-launcher"};
  // The space, $HOME, the semicolon and the backticks would all be changed or split by a shell, so
  // an exact match later shows that none was involved.
  const std::string target = "https://example.test/a b?x=$HOME;y=`id`#f";

  ASSERT_TRUE(opener::open_target(launchers, target, std::nullopt).ok());
  // Only the intermediate child was waited for: it is gone, and the
  // opener is not ours (no child is left to reap).
  EXPECT_TRUE(has_no_children());
  // The script writes this line last in its record, so once it is there the lines before it are
  // complete.
  const std::string text = wait_for_text(log, "recorded\n");
  ASSERT_FALSE(text.empty()) << "the opener never ran";
  EXPECT_EQ(text.find("released"), std::string::npos) << "the call waited for the opener";

  // The first line has four characters before the pid. With the newline at index 8, for example,
  // the pid is the 4 characters from index 4.
  const std::string pid = text.substr(4, text.find('\n') - 4);
  // A process whose session id equals its own pid is the leader of that session.
  EXPECT_NE(text.find("sid=" + pid + "\n"), std::string::npos) << text;  // a session of its own
  EXPECT_NE(pid, std::to_string(getpid()));
  EXPECT_NE(text.find("stdin=/dev/null stdout=/dev/null stderr=/dev/null\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("leaked=no\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
  EXPECT_TRUE(test::signal_not_ignored(text, SIGPIPE)) << text;
  // The target is the only argument, passed as is (no shell in between).
  EXPECT_NE(text.find("\narg=" + target + "\nrecorded\n"), std::string::npos) << text;
  // Searches again from one past the first match. The target contains no "arg=" itself, so a
  // second hit would be a second argument.
  EXPECT_EQ(text.find("arg=", text.find("arg=") + 1), std::string::npos) << text;

  // Creating this file ends the script's waiting loop; without it the detached opener would keep
  // running after the test.
  std::ofstream(release) << "";
  EXPECT_FALSE(wait_for_text(log, "released\n").empty());
}

TEST(OpenDetached, AnOpenerThatCannotBeStartedIsAnOperatingSystemError) {
  TempDir dir("opener");
  std::ofstream(dir.path() / "not-executable") << "#!/bin/sh\n";
  struct Case {
    std::string opener;
    std::string expected;
  };
  // The cases are a path that does not exist, a bare name that is looked up in PATH, and a file
  // that exists without execute permission. The first two give ENOENT (2), the last EACCES (13).
  const Case cases[] = {
      {(dir.path() / "missing").string(), "No such file or directory (os error 2)"},
      {"vq-no-such-opener-in-path", "No such file or directory (os error 2)"},
      {(dir.path() / "not-executable").string(), "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opener);
    auto status = opener::open_target(opener::Launchers{c.opener, "gtk-launch"},
                                      "https://example.test/", std::nullopt);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), c.expected);
    // The child whose exec failed must have been reaped as well, not only the one of a successful
    // start.
    EXPECT_TRUE(has_no_children());
  }
}

TEST(OpenDetached, TheOpenerIsFoundInPath) {
  TempDir dir("opener");
  const fs::path log = dir.path() / "log";
  fs::create_directories(dir.path() / "bin");
  write_script(dir.path() / "bin" / "vq-test-opener", test::record_self_into(log, 1000));
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::string old_path = std::getenv("PATH");
  // The old entries stay behind the new one, so the script still finds the ordinary tools it runs.
  setenv("PATH", (dir.path() / "bin").string().append(":").append(old_path).c_str(), 1);
  auto status = opener::open_target(opener::Launchers{"vq-test-opener", "gtk-launch"},
                                    "mailto:a@b.test", std::nullopt);
  // Restored before the assertion, which may leave the test early and would otherwise leave the
  // changed PATH to later tests.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_NE(wait_for_text(log, "recorded\n").find("arg=mailto:a@b.test\n"), std::string::npos);
}

// An application launcher that records its arguments, sleeps a little,
// marks the end and exits with the status written in `code` (or kills
// itself when that says "kill").
class AppLauncherFixture : public ::testing::Test {
 protected:
  // The sleep comes before the recording, so a call that did not wait would return while the log
  // is still missing. The code file is read when the launcher runs, so a test can change the
  // outcome between calls without rewriting the script.
  void SetUp() override {
    write_script(launcher_, "sleep 0.2\n" + test::record_self_into(log_, hostile_.fd()) +
                                "code=$(cat '" + (dir_.path() / "code").string() +
                                "')\n"
                                "[ \"$code\" = kill ] && kill -9 $$\n"
                                "exit $code\n");
    set_code("0");
  }
  void set_code(const std::string& code) { std::ofstream(dir_.path() / "code") << code; }
  // The opener path does not exist, so a call that wrongly used the default opener would fail.
  opener::Launchers launchers() const {
    return opener::Launchers{"/nonexistent/opener", launcher_.string()};
  }

  // dir_ must stay first: members are initialised in the order of declaration, and the two paths
  // below are built from it.
  TempDir dir_{"app-launcher"};
  fs::path launcher_ = dir_.path() / "launcher";
  fs::path log_ = dir_.path() / "log";
  HostileParentState hostile_;
};

TEST_F(AppLauncherFixture, RunsLauncherWithAppThenTargetAndWaitsForIt) {
  ASSERT_TRUE(opener::open_target(launchers(), "https://example.test/?q=1 2", "firefox").ok());
  // Waited for: the record is complete when the call returns.
  const std::string text = read_file(log_);
  // The application comes first and the target second, and the space in "1 2" does not split the
  // target into two arguments.
  EXPECT_NE(text.find("arg=firefox\narg=https://example.test/?q=1 2\nrecorded\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("stdin=/dev/null stdout=/dev/null stderr=/dev/null\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("leaked=no\n"), std::string::npos) << text;
  EXPECT_TRUE(test::signal_not_ignored(text, SIGPIPE)) << text;
  EXPECT_TRUE(has_no_children());
}

TEST_F(AppLauncherFixture, AFailingLauncherIsReportedWithItsCommandLineAndStatus) {
  struct Case {
    std::string code;
    std::string status_text;
  };
  // One launcher exits by itself and the other is ended by a signal, because the two are worded
  // differently in the message.
  const Case cases[] = {{"3", "exit status: 3"}, {"kill", "signal: 9 (SIGKILL)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    set_code(c.code);
    auto status = opener::open_target(launchers(), "https://example.test/\"x\"", "Safari");
    ASSERT_FALSE(status.ok());
    // The message quotes the launcher and each argument separately, and the quotes inside the
    // target appear escaped.
    EXPECT_EQ(status.message(),
              "Launcher \"" + launcher_.string() +
                  "\" \"Safari\" \"https://example.test/\\\"x\\\"\" failed with " + c.status_text);
    EXPECT_TRUE(has_no_children());
  }
}

TEST_F(AppLauncherFixture, ALauncherThatCannotBeStartedIsAnOperatingSystemError) {
  auto status =
      opener::open_target(opener::Launchers{"xdg-open", (dir_.path() / "missing").string()},
                          "https://example.test/", "firefox");
  ASSERT_FALSE(status.ok());
  // A launcher that never started has no exit status, so the message is the plain system error
  // without the command line.
  EXPECT_EQ(status.message(), "No such file or directory (os error 2)");
}

TEST(AppLauncher, TheDesktopLauncherReportsAnUnknownApplication) {
  // The real gtk-launch: it needs the X display to start at all.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display";
  // Default-built Launchers are used here, and the expected message shows that their application
  // launcher is gtk-launch.
  auto status =
      opener::open_target(opener::Launchers{}, "https://example.test/", "vq-no-such-application");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(),
            "Launcher \"gtk-launch\" \"vq-no-such-application\" \"https://example.test/\" failed "
            "with exit status: 2");
}

TEST(LauncherTexts, CommandLinesInDebuggingNotation) {
  EXPECT_EQ(opener::command_line_text({"xdg-open", "https://a.test/"}),
            R"("xdg-open" "https://a.test/")");
  EXPECT_EQ(opener::command_line_text({"a\"b", "c\\d", std::string("e\nf\tg\x01\r\0\x7f", 9)}),
            R"("a\"b" "c\\d" "e\nf\tg\u{1}\r\0\u{7f}")");
  EXPECT_EQ(opener::command_line_text({""}), R"("")");
  EXPECT_EQ(opener::wait_status_text(0), "exit status: 0");
  // A wait status holds the exit code in its second byte, so 2 << 8 (512) reads as exit status 2.
  // A bare signal number in the low bits, as in the next line, means the process was ended by that
  // signal.
  EXPECT_EQ(opener::wait_status_text(2 << 8), "exit status: 2");
  EXPECT_EQ(opener::wait_status_text(SIGTERM), "signal: 15 (SIGTERM)");
}

}  // namespace
}  // namespace vq::bridge
