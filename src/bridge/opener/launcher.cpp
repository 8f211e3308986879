/*
 * Starts the desktop's launcher for a target and words its failures. Without a named application
 * the launcher is detached and its exit status is not seen; with one, the call blocks until the
 * launcher ends, and the status decides the result.
 */
#include "bridge/opener/launcher.h"

#include <fmt/format.h>
#include <sys/wait.h>

#include <cstring>

#include "base/debug_text.h"
#include "bridge/opener/spawn.h"

namespace vq::bridge::opener {

std::string command_line_text(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& arg : argv) {
    if (!out.empty()) out += ' ';
    out += base::quote_debug(arg);
  }
  return out;
}

std::string wait_status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigabbrev_np(sig);
    // sigabbrev_np gives the name without its prefix, such as "KILL" for 9, hence the added SIG.
    // It returns null for an unknown signal, and then the number stands alone.
    std::string text = name != nullptr ? fmt::format("signal: {} (SIG{})", sig, name)
                                       : fmt::format("signal: {}", sig);
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("wait status: {}", status);
}

std::string launcher_failed_text(const std::vector<std::string>& argv, int status) {
  return fmt::format("Launcher {} failed with {}", command_line_text(argv),
                     wait_status_text(status));
}

base::Status open_target(const Launchers& launchers, const std::string& target,
                         const std::optional<std::string>& with) {
  if (!with) return spawn_detached({launchers.opener, target});
  const std::vector<std::string> argv{launchers.app_launcher, *with, target};
  auto status = VQ_TRY(run_and_wait(argv));
  // The exit code means something only after a normal exit, so that is tested first. Death by a
  // signal counts as failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return base::make_error(launcher_failed_text(argv, status));
}

}  // namespace vq::bridge::opener
