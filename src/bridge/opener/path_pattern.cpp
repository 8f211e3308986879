/*
 * Matches a path against a wildcard pattern, component by component. Both are split at slashes,
 * and a table filled from the ends backwards records which remainders match, so several "**" need
 * no repeated backtracking.
 */
#include "bridge/opener/path_pattern.h"

#include <fnmatch.h>

#include <string>
#include <vector>

namespace vq::bridge::opener {
namespace {

std::vector<std::string> components(std::string_view text) {
  // Empty components are dropped, so "/a//b/" gives "a" and "b". No entry is ever empty, which the
  // hidden test below relies on when it reads the first character.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    if (slash > start) out.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool path_pattern_matches(std::string_view pattern, std::string_view path,
                          bool require_literal_leading_dot) {
  // Splitting loses the leading slash, so "/a" and "a" have to be told apart here.
  const bool pattern_absolute = !pattern.empty() && pattern.front() == '/';
  const bool path_absolute = !path.empty() && path.front() == '/';
  if (pattern_absolute != path_absolute) return false;
  const auto p = components(pattern);
  const auto s = components(path);
  const int flags = require_literal_leading_dot ? FNM_PERIOD : 0;
  auto hidden = [&](const std::string& c) { return require_literal_leading_dot && c[0] == '.'; };

  // match[i][j]: pattern components from i match path components from j.
  std::vector<std::vector<char>> match(p.size() + 1, std::vector<char>(s.size() + 1, 0));
  // Two used-up remainders match; this is the seed for all other cells.
  match[p.size()][s.size()] = 1;
  for (std::size_t i = p.size(); i-- > 0;) {
    for (std::size_t j = s.size() + 1; j-- > 0;) {
      if (p[i] == "**") {
        // Matches nothing here, or takes component j and stays.
        match[i][j] = match[i + 1][j] || (j < s.size() && !hidden(s[j]) && match[i][j + 1]);
      } else {
        match[i][j] =
            j < s.size() && match[i + 1][j + 1] && fnmatch(p[i].c_str(), s[j].c_str(), flags) == 0;
      }
    }
  }
  return match[0][0] != 0;
}

}  // namespace vq::bridge::opener
