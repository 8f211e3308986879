/*
 * Starts external programs in two ways. spawn_detached forks twice and learns of a failed exec
 * through a pipe; run_and_wait goes through spawn_clean, which uses posix_spawn, and then collects
 * the wait status. Both look argv[0] up with find_program first, because the exec step takes a
 * path and does no search of its own. A direct caller of spawn_clean has to wait for the returned
 * pid, or the ended process stays a zombie.
 */
#include "bridge/opener/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/os_error.h"

namespace vq::bridge::opener {
namespace {

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The pointers lead into argv's own strings, so argv must outlive the result and stay unchanged.
// The closing null marks the end of the list for exec.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

pid_t wait_for(pid_t pid, int* status) {
  pid_t rc;
  do {
    rc = ::waitpid(pid, status, 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// In a forked child only: async-signal-safe calls from here on.
void write_errno_and_exit(int fd, int code) {
  const int err = errno;
  ssize_t ignored = ::write(fd, &err, sizeof err);
  (void)ignored;
  ::_exit(code);
}

// A blocked signal and an ignored SIGPIPE both survive exec, so without this the new program would
// inherit them from us.
void reset_signals_in_child() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
}

}  // namespace

base::Result<std::string> find_program(std::string_view program) {
  if (program.empty()) return base::make_error(base::os_error_text(ENOENT));
  if (program.find('/') != std::string_view::npos) return std::string(program);
  const char* env = std::getenv("PATH");
  const std::string_view path = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // `<=` makes an empty last entry count: `/bin:` has size 5, so the second round starts at 5 and
  // yields an empty dir, which stands for the current directory.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string_view::npos) colon = path.size();
    std::string dir(path.substr(start, colon - start));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(program);
    if (is_executable_file(candidate)) return candidate;
    start = colon + 1;
  }
  return base::make_error(base::os_error_text(ENOENT));
}

base::Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::make_error(base::os_error_text(EINVAL));
  // Everything the children need is prepared before fork: after it, only
  // async-signal-safe calls are allowed in this multi-threaded process.
  auto program = VQ_TRY(find_program(argv[0]));
  std::vector<char*> args = argv_pointers(argv);

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (close-on-exec), which the parent reads as end of file.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return base::make_error(base::os_error_text(errno));
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);

  const pid_t child = ::fork();
  if (child < 0) return base::make_error(base::os_error_text(errno));
  if (child == 0) {
    const int report = write_end.get();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) write_errno_and_exit(report, 1);
    // With its parent gone, the grandchild is adopted by another process and leaves us no zombie.
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    if (grandchild > 0) ::_exit(0);
    if (::setsid() < 0) write_errno_and_exit(report, 127);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) write_errno_and_exit(report, 127);
    // dup2 makes its copy without close-on-exec, so the streams stay open in the program.
    for (int fd = 0; fd < 3; ++fd) {
      if (null_fd != fd && ::dup2(null_fd, fd) < 0) write_errno_and_exit(report, 127);
    }
    // None of our descriptors go along, except the report pipe until exec.
    if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    reset_signals_in_child();
    ::execv(program.c_str(), args.data());
    write_errno_and_exit(report, 127);
  }
  // Our own write end must go before the read below: while it is open, end of file cannot arrive
  // and a successful exec would leave us blocked.
  write_end.reset();

  int status = 0;
  (void)wait_for(child, &status);
  int err = 0;
  std::size_t got = 0;
  while (got < sizeof err) {
    const ssize_t n = ::read(read_end.get(), reinterpret_cast<char*>(&err) + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A full int is the errno of a step that failed in the child or grandchild; end of file before
  // that is taken as success.
  if (got == sizeof err) return base::make_error(base::os_error_text(err));
  return {};
}

base::Result<pid_t> spawn_clean(const std::string& program, const std::vector<std::string>& argv,
                                bool null_streams) {
  std::vector<char*> args = argv_pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (null_streams) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  // Only SIGPIPE is put back to its default here. Other signals we ignore stay ignored in the
  // program, while exec itself resets those that have handlers.
  posix_spawnattr_setsigdefault(&attr, &pipe_only);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), ::environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return base::make_error(base::os_error_text(rc));
  return pid;
}

base::Result<int> run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::make_error(base::os_error_text(EINVAL));
  auto program = VQ_TRY(find_program(argv[0]));
  auto pid = VQ_TRY(spawn_clean(program, argv, true));
  int status = 0;
  if (wait_for(pid, &status) < 0) return base::make_error(base::os_error_text(errno));
  // This is the raw wait status, to be read with WIFEXITED and WEXITSTATUS: on Linux, exit code 1
  // arrives as 256.
  return status;
}

}  // namespace vq::bridge::opener
