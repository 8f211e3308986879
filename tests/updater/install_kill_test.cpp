// SIGKILL during an installation, at random moments spread over its whole
// duration: the install path must always hold the complete old or the
// complete new application, never nothing and never a mix, and whatever a
// killed installation leaves behind must not stand in the next one's way.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "install_test_support.h"
#include "updater/install_app_dir.h"
#include "updater/install_work_dir.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the helper
// runs with the test's own environment.
extern char** environ;

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::Manifest;
using testing::manifest_of;
using testing::TempDir;
using testing::write_file;

constexpr int kTrials = 100;

// A few hundred files in nested directories, so that unpacking takes a while.
void make_tree(const fs::path& root, const std::string& version, std::mt19937& random) {
  write_file(root / std::string(kAppDirMarkerName), std::string(kAppDirMarkerContent) + "\n");
  write_file(root / "velquin", "#!/bin/sh\necho " + version + "\n", 0755);
  std::uniform_int_distribution<int> byte('a', 'z');
  for (int dir = 0; dir < 16; ++dir) {
    for (int file = 0; file < 16; ++file) {
      // Sizes run from 6000 letters for file 0 to 7455 for file 15, about 1.7 MB over the 256
      // files.
      std::string content(6000 + 97 * file, '\0');
      for (char& c : content) c = static_cast<char>(byte(random));
      const fs::path path =
          root / ("lib" + std::to_string(dir)) / (version + "-" + std::to_string(file) + ".dat");
      // The version is in both the file name and the first byte, so a tree mixed from two versions
      // differs from either manifest: A's lib3 holds A-5.dat where B's holds B-5.dat.
      write_file(path, version + content, 0644);
    }
  }
}

struct Child {
  pid_t pid = -1;
  int ready_fd = -1;  // the helper writes one byte here once it starts installing
};

// Starts the helper with its standard output on a pipe. The caller must then call wait_until_ready
// once, which closes the read end, and wait_for once, which reaps the process.
Child start_helper(const fs::path& archive, const fs::path& install, const fs::path& temp) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child: the write end becomes descriptor 1 first, then
  // both original descriptors go, leaving only standard output open on the pipe.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<std::string> args = {VQ_INSTALL_KILL_HELPER, archive.string(), install.string(),
                                   temp.string()};
  std::vector<char*> argv;
  // The pointers refer into the strings of `args`, which must stay alive and unchanged until
  // posix_spawn returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  child.ready_fd = pipe_fds[0];
  return child;
}

// False means that the helper ended without writing its byte. start_helper has closed the parent's
// copy of the write end, so read then returns 0 at end of file instead of blocking forever.
bool wait_until_ready(const Child& child) {
  char byte;
  bool ready = ::read(child.ready_fd, &byte, 1) == 1;
  ::close(child.ready_fd);
  return ready;
}

// Returns the raw wait status, which callers take apart with WIFEXITED: a helper that finished and
// one that was killed must stay distinguishable.
int wait_for(const Child& child) {
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(InstallKill, TheInstallPathIsAlwaysOneCompleteVersion) {
  TempDir scratch;
  std::mt19937 random(std::random_device{}());
  // One draw from the random device becomes the seed and is reported on failure; reseeding with it
  // makes the file contents and the sequence of draws depend on that number alone.
  const unsigned seed = random();
  random.seed(seed);
  SCOPED_TRACE("random seed " + std::to_string(seed));

  const fs::path release = scratch / "release";
  // Separate parents let both trees be called velquin, so the two archives have the same top-level
  // name.
  make_tree(release / "a" / "velquin", "A", random);
  make_tree(release / "b" / "velquin", "B", random);
  const Manifest manifests[2] = {manifest_of(release / "a" / "velquin"),
                                 manifest_of(release / "b" / "velquin")};
  // Were the manifests equal, the trials could not tell old from new.
  ASSERT_NE(manifests[0], manifests[1]);
  fs::path archives[2] = {scratch / "a.tar.gz", scratch / "b.tar.gz"};
  for (int v = 0; v < 2; ++v) {
    auto bytes = testing::gnu_tar_gz(release / (v == 0 ? "a" : "b"), "velquin", scratch.path());
    write_file(archives[v], std::string(bytes.begin(), bytes.end()));
  }

  const fs::path install = scratch / "apps" / "velquin";
  const fs::path temp = scratch / "tmp";
  fs::create_directories(install.parent_path());
  fs::create_directories(temp);
  // Version A is put in place by a plain copy, so the first helper already has an application to
  // replace.
  fs::copy(release / "a" / "velquin", install, fs::copy_options::recursive);
  int current = 0;

  // How long an uninterrupted installation takes, from its start signal.
  std::vector<Clock::duration> durations;
  // Three full runs go A to B, B to A, A to B, so the trials start with B installed.
  for (int i = 0; i < 3; ++i) {
    const int next = 1 - current;
    Child child = start_helper(archives[next], install, temp);
    ASSERT_TRUE(wait_until_ready(child));
    // The clock starts at the ready byte, as the delay before a kill does, so process start-up
    // counts in neither.
    const auto start = Clock::now();
    const int status = wait_for(child);
    durations.push_back(Clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(manifest_of(install), manifests[next]);
    current = next;
  }
  std::sort(durations.begin(), durations.end());
  // The median of the three, so that one unusually slow or fast run does not shift the range of
  // delays.
  const auto duration = durations[1];
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  // Reaches a tenth past the measured time so that kills can also fall at the very end: for 200000
  // us the delays go up to 220000 us, and some helpers may finish first.
  std::uniform_int_distribution<long> delay(0, micros + micros / 10);

  int outcomes[3] = {0, 0, 0};  // still old, already new, finished before the kill
  for (int trial = 0; trial < kTrials; ++trial) {
    const int next = 1 - current;
    Child child = start_helper(archives[next], install, temp);
    ASSERT_TRUE(wait_until_ready(child));
    const long wait = delay(random);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    ::kill(child.pid, SIGKILL);
    // Until this reaps the helper its pid cannot be reused, so the signal to one that had already
    // finished reached no other process. The manifest is read only afterwards, when the helper can
    // no longer change anything.
    const int status = wait_for(child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "trial " << trial;
    }

    const Manifest now = manifest_of(install);
    if (now == manifests[current]) {
      ++outcomes[WIFEXITED(status) ? 2 : 0];
    } else if (now == manifests[next]) {
      ++outcomes[WIFEXITED(status) ? 2 : 1];
      // Follows what is really installed, so the next trial again installs the other version.
      // Leftovers are not cleared between trials; each helper meets those of the ones before it.
      current = next;
    } else {
      FAIL() << "trial " << trial << ", killed after " << wait << " us of " << micros
             << " us: the install path holds " << now.size() << " entries, neither version";
    }
  }
  RecordProperty("old", outcomes[0]);
  RecordProperty("new", outcomes[1]);
  RecordProperty("finished", outcomes[2]);
  std::printf("kill trials: %d still old, %d already new, %d finished; install takes %ld us\n",
              outcomes[0], outcomes[1], outcomes[2], static_cast<long>(micros));
  // Kills landed on both sides of the swap, or the test proved little.
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1] + outcomes[2], 0);

  // The leftovers of killed installations neither block nor outlive the next.
  const int next = 1 - current;
  // This run is not killed, so the empty temp directory and the lone velquin entry checked below
  // show that it also removed what earlier helpers left.
  Child child = start_helper(archives[next], install, temp);
  ASSERT_TRUE(wait_until_ready(child));
  const int status = wait_for(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(manifest_of(install), manifests[next]);
  EXPECT_TRUE(testing::names_in(temp).empty());
  EXPECT_EQ(testing::names_in(install.parent_path()), std::vector<std::string>{"velquin"});
}

}  // namespace
}  // namespace vq::updater
