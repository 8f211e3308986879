/*
 * Starts a program through two forks: the middle process exits at once, so the program is orphaned
 * to init or a subreaper, while the caller reaps the middle one and learns from its exit code
 * whether the second fork worked.
 */
#include "lib/external_open.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vq::app {

base::Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::make_error("nothing to start");
  // Everything the children need is prepared before fork: after it, only
  // async-signal-safe calls are allowed in this multi-threaded process.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t first = fork();
  if (first < 0) return base::make_error(fmt::format("fork failed: {}", std::strerror(errno)));
  if (first == 0) {
    setsid();
    pid_t second = fork();
    // `_exit` skips exit handlers and stdio buffers copied from the parent.
    if (second != 0) _exit(second < 0 ? 1 : 0);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
    }
    // After the `dup2` calls, so `null_fd` is closed too when it is 3 or above.
    close_range(3, ~0U, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return base::make_error("fork failed in the detached starter");
  }
  return {};
}

// The URL travels as a single argument with no shell in between, so `&` or `?` needs no quoting.
void open_url_externally(const std::string& url) {
  (void)spawn_detached({"xdg-open", url});
}

}  // namespace vq::app
