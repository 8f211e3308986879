/*
 * Spawns a child process directly from an argument list, blocks until it ends and folds exit
 * status and signal into one number.
 */
#include "updater/install_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "updater/install_error.h"

extern char** environ;

namespace vq::updater {

vq::base::Result<int> run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return os_error(EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno.
  int error = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) return os_error(error);
  int status = 0;
  // A signal handler may interrupt the wait, which then starts over.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL, signal 9, gives 137.
  return 128 + WTERMSIG(status);
}

}  // namespace vq::updater
