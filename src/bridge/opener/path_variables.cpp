/*
 * Turns a leading `$NAME` of a scope path into a directory. platform_path_variables builds the
 * table by walking the numbered directories of the path service, and expand_path_variables looks
 * names up in such a table, with upper and lower case kept apart.
 */
#include "bridge/opener/path_variables.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>

#include "bridge/services/base_directory.h"
#include "bridge/services/directory_environment.h"

namespace vq::bridge::opener {
namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

base::Result<std::string> expand_path_variables(std::string_view pattern,
                                                const PathVariables& variables) {
  if (pattern.empty() || pattern.front() != '$') return std::string(pattern);
  std::size_t end = 1;
  while (end < pattern.size() && is_name_char(pattern[end])) ++end;
  // A bare `$`, or a name ended by some other character, is literal text: `$HOME/x` stops at 5 on
  // the '/' and is looked up, while `$HOME-old/x` stops on the '-' and comes back unchanged.
  if (end == 1 || (end < pattern.size() && pattern[end] != '/')) return std::string(pattern);
  const std::string_view name = pattern.substr(1, end - 1);
  auto it = variables.find(name);
  if (it == variables.end()) {
    return base::make_error(fmt::format("unknown path variable `${}`", name));
  }
  return it->second.string() + std::string(pattern.substr(end));
}

PathVariables platform_path_variables(std::string identifier) {
  const bridge::services::DirectoryEnvironment environment =
      bridge::services::current_directory_environment(std::move(identifier));
  PathVariables vars;
  for (std::int64_t n = 1;; ++n) {
    auto directory = bridge::services::base_directory_from_number(n);
    // The first number without a directory ends the walk, whereas a directory that merely fails to
    // resolve is skipped and leaves its variable unknown.
    if (!directory) break;
    auto path = bridge::services::resolve_base_directory(*directory, environment);
    if (!path) continue;
    std::string name(bridge::services::base_directory_name(*directory));
    for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    vars.emplace(std::move(name), std::move(path).value());
  }
  return vars;
}

}  // namespace vq::bridge::opener
