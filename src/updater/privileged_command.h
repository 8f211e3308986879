#pragma once
// The replacement run with administrator rights when the user may not change
// the application's location: one shell command, and the AppleScript
// statement that runs it through "do shell script ... with administrator
// privileges" on macOS.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq::updater {

// One shell word whose characters the shell takes literally: single quotes
// around it, each ' written as '\''.
std::string shell_quote(std::string_view word);

// Replaces the install path with the new application directory the way the
// unprivileged installation does: the new directory is first moved into a
// staging directory beside the install path (a copy when it lies on another
// file system), and only once it is complete there is the old one moved
// aside and the new one renamed into place; the old one is then removed. A
// failure before that leaves the old application in place and no staging
// directory behind; a failed rename into place puts the old one back. The
// staging directory is a working directory of the installation
// (install_work_dir.h: "target" names the install path, "old" the previous
// application), so a killed run is recovered like an unprivileged one. Exit
// status 0 only on success. Both paths must be absolute.
//
// `owner`: the old application's owner, given to the whole new tree once it
// is staged. The user who unpacked the new tree owns it; left so, a program
// that other users run (and that took an administrator to replace) would
// stay writable by that one user.
struct FileOwner {
  uid_t uid = 0;
  gid_t gid = 0;
};
std::string privileged_shell_command(const std::filesystem::path& install_path,
                                     const std::filesystem::path& new_app_dir,
                                     std::optional<FileOwner> owner = std::nullopt);

// `text` as an AppleScript string literal: backslashes and double quotes
// escaped, in double quotes.
std::string apple_script_string(std::string_view text);

// do shell script "<command>" with administrator privileges
std::string apple_script_statement(std::string_view shell_command);

}  // namespace vq::updater
