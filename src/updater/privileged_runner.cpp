/*
 * Builds runners that append the shell command to a fixed argument list, run it through
 * run_and_wait and turn its error or a nonzero exit status into a failed Status.
 */
#include "updater/privileged_runner.h"

#include <fmt/format.h>

#include "updater/install_process.h"

namespace vq::updater {

PrivilegedRunner command_privileged_runner(std::vector<std::string> argv_prefix) {
  return [argv_prefix = std::move(argv_prefix)](const PrivilegedReplacement& replacement) {
    std::vector<std::string> argv = argv_prefix;
    // Appended whole, as one argument: sh -c takes its script from a single word.
    argv.push_back(replacement.shell_command);
    auto status = run_and_wait(argv);
    if (!status) return vq::base::Status(std::move(status).error());
    if (*status != 0) {
      return vq::base::Status(
          vq::base::make_error(fmt::format("{} exited with status {}", argv.front(), *status)));
    }
    return vq::base::Status();
  };
}

PrivilegedRunner default_privileged_runner() {
  return command_privileged_runner({"pkexec", "/bin/sh", "-c"});
}

}  // namespace vq::updater
