/*
 * Works on path text in two layers: normalize splits a path at its slashes and rebuilds it, and
 * join and resolve first glue their parts together and then leave the tidying to it. basename and
 * dirname cut at the last slash after dropping trailing ones, and extname builds on basename.
 * There is no shared state.
 */
#include "bridge/services/path_ops.h"

namespace vq::bridge::services::path_ops {

namespace {

// The path without trailing slashes; a path made only of slashes keeps one.
std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  std::string_view p = trim_trailing_slashes(path);
  // A path made only of slashes has been trimmed to "/" and has no last component.
  if (p == "/") return "";
  const auto slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.remove_suffix(ext->size());
  }
  return std::string(name);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view p = trim_trailing_slashes(path);
  if (p == "/") return "/";
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // With repeated slashes a slash is left at the end, as in "a//b" giving "a/", hence the second
  // trim.
  std::string_view dir = p.substr(0, slash);
  // "/a" and "//a" have the root as their directory.
  dir = trim_trailing_slashes(dir);
  if (dir.empty() || dir == "/") return "/";
  return std::string(dir);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  const auto dot = name.rfind('.');
  // Position 0 is the case of ".bashrc". The last dot of ".." is at 1, so it passes this test and
  // needs its own below.
  if (dot == std::string::npos || dot == 0) return "";
  // ".." is a directory reference, not an empty name with an extension.
  if (name == "..") return "";
  return name.substr(dot);
}

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  // Remembered now because splitting loses it: "a/b/" and "a/b" yield the same parts.
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels only a real name, never another "..": "../../a/../b" becomes "../../b".
      // With nothing to cancel, "/../a" falls through both branches and becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Everything cancelled out: "a/.." gives "." and "a/../" gives "./".
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // A later part with a leading slash does not start afresh, as it would in resolve: "/a" and "/b"
  // give "/a/b".
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  bool absolute = false;
  // Stops at the rightmost absolute part, so {"/a", "/b", "c"} gives "/b/c" and "/a" is never
  // looked at.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  // With cwd "/w", the parts "a" and "../b" give "/w/a/../b", normalised to "/w/b". The result is
  // absolute only if `cwd` is.
  if (!absolute) resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
  std::string out = normalize(resolved);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace vq::bridge::services::path_ops
