#pragma once
// POSIX path operations on text, as the page's path API expects them: no file
// system access, '/' as the only separator, empty results spelled "." where
// a path is needed. Total functions: every input has an answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::bridge::services::path_ops {

bool is_absolute(std::string_view path);

// The last component, trailing slashes ignored ("/a/b/" -> "b", "/" -> "").
// `ext`, when given, is cut off the end unless it is the whole name
// ("a.txt", ".txt" -> "a").
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);

// Everything before the last component ("/a/b" -> "/a", "a" -> ".",
// "/" -> "/").
std::string dirname(std::string_view path);

// The extension of the last component from its last dot, dot included;
// empty when there is none or the name only starts with a dot
// ("a.tar.gz" -> ".gz", ".bashrc" -> "", "a." -> ".").
std::string extname(std::string_view path);

// Collapses repeated slashes, drops "." and resolves ".." against the
// preceding component. A relative path keeps the ".." it cannot resolve; an
// absolute one drops them at the root. A trailing slash stays; "" -> ".".
std::string normalize(std::string_view path);

// Joins the non-empty parts with '/' and normalises; no parts -> ".".
std::string join(const std::vector<std::string>& parts);

// Resolves the parts right to left until an absolute path is formed,
// falling back to `cwd`; the result is normalised, with no trailing slash.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

}  // namespace vq::bridge::services::path_ops
