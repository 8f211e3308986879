/*
 * Judges a file path by where it leads rather than by how it was spelled. check_path_allowed
 * resolves the path once, tries the deny list, then the allow list, and returns that same resolved
 * path to be opened. A path that no entry matches is refused.
 */
#include "bridge/opener/path_scope.h"

#include "bridge/opener/path_pattern.h"

namespace vq::bridge::opener {

namespace fs = std::filesystem;

std::string forbidden_path_text(std::string_view path, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open path " + std::string(path);
  if (with) text += " with " + *with;
  return text;
}

fs::path resolve_scope_path(const fs::path& path) {
  std::error_code ec;
  fs::path current = fs::absolute(path, ec);
  if (ec) current = path;
  // Bounded like the kernel's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    fs::path resolved = fs::weakly_canonical(current, ec);
    if (ec) return current.lexically_normal();
    // weakly_canonical leaves the missing part of a path as it is, so a link whose target does not
    // exist comes back as a link and needs another round.
    if (!fs::is_symlink(fs::symlink_status(resolved, ec))) return resolved;
    const fs::path target = fs::read_symlink(resolved, ec);
    if (ec) return resolved;
    // A relative target counts from the link's own directory: /a/b/link leading to ../c gives
    // /a/b/../c, which the next round reduces to /a/c.
    current = target.is_absolute() ? target : resolved.parent_path() / target;
  }
  return current.lexically_normal();
}

base::Result<fs::path> check_path_allowed(const OpenerScope& scope, std::string_view path,
                                          const std::optional<std::string>& with,
                                          bool require_literal_leading_dot) {
  fs::path resolved_path = resolve_scope_path(fs::path(path));
  const std::string resolved = resolved_path.string();
  auto matches = [&](const ScopeEntry& entry) {
    const auto* p = std::get_if<PathScopeEntry>(&entry);
    return p != nullptr && path_pattern_matches(p->path, resolved, require_literal_leading_dot);
  };
  // A deny entry refuses on its pattern alone, whatever its app rule; an allow entry needs both to
  // agree.
  for (const auto& entry : scope.deny) {
    if (matches(entry)) return base::make_error(forbidden_path_text(path, with));
  }
  for (const auto& entry : scope.allow) {
    if (matches(entry) && std::get<PathScopeEntry>(entry).app.admits(with)) return resolved_path;
  }
  return base::make_error(forbidden_path_text(path, with));
}

}  // namespace vq::bridge::opener
