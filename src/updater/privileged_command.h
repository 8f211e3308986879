#pragma once
// The replacement run with administrator rights when the user may not change
// the application's location: one shell command, and the AppleScript
// statement that runs it through "do shell script ... with administrator
// privileges" on macOS.

#include <filesystem>
#include <string>
#include <string_view>

namespace vq::updater {

// One shell word whose characters the shell takes literally: single quotes
// around it, each ' written as '\''.
std::string shell_quote(std::string_view word);

// Removes the install path recursively and, only if that worked, moves the
// new application directory there. Both paths must be absolute.
std::string privileged_shell_command(const std::filesystem::path& install_path,
                                     const std::filesystem::path& new_app_dir);

// `text` as an AppleScript string literal: backslashes and double quotes
// escaped, in double quotes.
std::string apple_script_string(std::string_view text);

// do shell script "<command>" with administrator privileges
std::string apple_script_statement(std::string_view shell_command);

}  // namespace vq::updater
