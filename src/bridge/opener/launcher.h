#pragma once
// The open operation: hands a URL or a path to the desktop, either to its
// default handler (detached, not waited for) or to a named application
// (waited for; a failing launcher is an error).

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::bridge::opener {

// The platform's launchers, by name (looked up in PATH) or path.
struct Launchers {
  // `<opener> <target>`: the default handler of the target.
  std::string opener = "xdg-open";
  // `<app_launcher> <with> <target>`: the application `with`.
  std::string app_launcher = "gtk-launch";
};

// A command line in debugging notation: each argument quoted as
// base::quote_debug does, separated by spaces.
std::string command_line_text(const std::vector<std::string>& argv);

// A wait status: "exit status: 3", "signal: 9 (SIGKILL)".
std::string wait_status_text(int status);

// "Launcher {command} failed with {exit status}".
std::string launcher_failed_text(const std::vector<std::string>& argv, int status);

// Without `with`: starts `<opener> <target>` detached. With `with`: runs
// `<app_launcher> <with> <target>` and waits; a status other than exit 0
// fails with launcher_failed_text. A launcher that cannot be started fails
// with the system's error text.
base::Status open_target(const Launchers& launchers, const std::string& target,
                         const std::optional<std::string>& with);

}  // namespace vq::bridge::opener
