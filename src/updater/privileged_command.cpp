#include "updater/privileged_command.h"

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
                                     const std::filesystem::path& new_app_dir) {
  const std::string target = shell_quote(install_path.string());
  return "rm -rf " + target + " && mv -f " + shell_quote(new_app_dir.string()) + " " + target;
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
