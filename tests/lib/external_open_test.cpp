/*
 * Checks spawn_detached by having a shell script describe its own process: session, parent,
 * standard streams, inherited descriptors and arguments. The script runs detached, so its findings
 * come back through a file that the test polls until the report is complete or time runs out. A
 * second test pins down which failures the call reports.
 */
#include "lib/external_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vq::app {
namespace {

namespace fs = std::filesystem;

// Returns empty text on timeout, which the caller treats as failure. A file that is not there yet
// also reads as empty, so polling goes on.
std::string read_when_complete(const fs::path& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.find("done\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(SpawnDetached, RunsInItsOwnSessionWithNullStreamsAndNoneOfOurDescriptors) {
  const fs::path dir = fs::temp_directory_path() / ("vq-spawn-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path out = dir / "out.txt";
  // A descriptor of ours without close-on-exec: it must not reach the program.
  const int ours = open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are standard streams, which the child has open anyway, so only a higher one can
  // reveal a leak.
  ASSERT_GE(ours, 3);
  // The script reports what it sees of itself, then its arguments as given.
  const std::string script =
      "{ echo sid=$(cut -d' ' -f6 /proc/$$/stat);"
      " echo ppid=$PPID;"
      " echo stdin=$(readlink /proc/$$/fd/0) stderr=$(readlink /proc/$$/fd/2);"
      " if [ -e /proc/$$/fd/" +
      std::to_string(ours) +
      " ]; then echo leaked=yes; else echo leaked=no; fi;"
      " printf 'arg=%s\\n' \"$@\";"
      " echo done; } > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
  // With sh -c, the argument after the script becomes $0, here the report's path; the last two
  // become "$@".
  ASSERT_TRUE(spawn_detached({"sh", "-c", script, out.string(), "a b", "$HOME;x"}).ok());
  close(ours);
  const std::string text = read_when_complete(out, std::chrono::seconds(10));
  ASSERT_FALSE(text.empty());
  // The newline in the pattern makes the whole number count: session 12 must not match sid=123.
  EXPECT_EQ(text.find("sid=" + std::to_string(getsid(0)) + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("ppid=" + std::to_string(getpid()) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("stdin=/dev/null stderr=/dev/null\n"), std::string::npos) << text;
  EXPECT_NE(text.find("leaked=no\n"), std::string::npos) << text;
  EXPECT_NE(text.find("arg=a b\narg=$HOME;x\n"), std::string::npos) << text;  // no shell in between
  fs::remove_all(dir);
}

TEST(SpawnDetached, EmptyCommandIsAnErrorAndAMissingProgramIsNot) {
  EXPECT_FALSE(spawn_detached({}).ok());
  // Whether the program exists is not reported (the caller cannot act on it).
  EXPECT_TRUE(spawn_detached({"/nonexistent/vq-no-such-program"}).ok());
}

}  // namespace
}  // namespace vq::app
