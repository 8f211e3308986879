#include "updater/privileged_command.h"

#include <string>

#include "updater/install_work_dir.h"

namespace vq::updater {

std::string shell_quote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string privileged_shell_command(const std::filesystem::path& install_path,
                                     const std::filesystem::path& new_app_dir,
                                     std::optional<FileOwner> owner) {
  const std::string target = shell_quote(install_path.string());
  const std::string pattern =
      shell_quote((install_path.parent_path() / (std::string(kWorkDirPrefix) + "XXXXXX")).string());
  const std::string staged = "\"$s/" + std::string(kNewTreeName) + "\"";
  const std::string backup = "\"$s/" + std::string(kBackupName) + "\"";
  // One line: the macOS backend embeds it in an AppleScript string.
  return "s=$(mktemp -d " + pattern + ") || exit 1; " +
         // Staged completely on the install path's file system first.
         "if printf '%s' " + target + " > \"$s/" + kTargetFileName + "\" && mv -f " +
         shell_quote(new_app_dir.string()) + " " + staged + " && " +
         // Numbers, not names: the same on every system; -h: links themselves.
         (owner ? "chown -hR " + std::to_string(owner->uid) + ":" + std::to_string(owner->gid) +
                      " " + staged + " && "
                : std::string()) +
         "sync && mv -f " + target + " " + backup + "; then " +
         // Swapped in; on failure the old one goes back, and stays staged
         // for recovery if even that fails.
         "if mv -f " + staged + " " + target + "; then rm -rf \"$s\"; exit 0; fi; " + "mv -f " +
         backup + " " + target + " && rm -rf \"$s\"; exit 1; fi; " + "rm -rf \"$s\"; exit 1";
}

std::string apple_script_string(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  literal += '"';
  return literal;
}

std::string apple_script_statement(std::string_view shell_command) {
  return "do shell script " + apple_script_string(shell_command) + " with administrator privileges";
}

}  // namespace vq::updater
