#pragma once
// Whether the page may open a file path: the path is resolved first (a
// symbolic link replaced by its target, an existing path made canonical);
// it is refused when a deny path pattern matches it, and allowed when an
// allow entry of path form both matches it and admits `with`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/opener/scope_entry.h"

namespace vq::bridge::opener {

// "Not allowed to open path {path}", plus " with {with}" when `with` is given.
std::string forbidden_path_text(std::string_view path, const std::optional<std::string>& with);

// The path the patterns are compared with: absolute, symbolic links
// resolved as far as the path exists, a dangling link replaced by its
// target, "." and ".." removed.
std::filesystem::path resolve_scope_path(const std::filesystem::path& path);

// The resolved path when allowed, so the caller opens what was judged.
base::Result<std::filesystem::path> check_path_allowed(const OpenerScope& scope,
                                                       std::string_view path,
                                                       const std::optional<std::string>& with,
                                                       bool require_literal_leading_dot);

}  // namespace vq::bridge::opener
