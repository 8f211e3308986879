#pragma once
// Running the privileged replacement. The platform decides how: macOS runs
// the AppleScript statement through OSAKit, which shows the system's
// password dialog; Linux runs the shell command through pkexec. The runner is
// a value so that tests can put a recording program in pkexec's place.

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::updater {

struct PrivilegedReplacement {
  std::string shell_command;
  std::string apple_script;  // the same command as an AppleScript statement
};

// Success only when the replacement ran and reported success; a refused or
// cancelled prompt is a failure.
using PrivilegedRunner = std::function<vq::base::Status(const PrivilegedReplacement&)>;

// Runs argv_prefix followed by the shell command as one last argument and
// waits; exit status 0 is success.
PrivilegedRunner command_privileged_runner(std::vector<std::string> argv_prefix);

// This platform's runner: pkexec /bin/sh -c '<shell command>'.
PrivilegedRunner default_privileged_runner();

}  // namespace vq::updater
