#pragma once
// Path patterns of the opener's scope, matched component by component:
//   **      any number of whole components, none included
//   *  ?  [...]  within one component only (fnmatch rules; '\' escapes)
// With `require_literal_leading_dot`, a component that starts with '.' is
// matched only by a pattern component that starts with a literal '.', and
// `**` does not pass through it. Repeated and trailing '/' do not count; an
// absolute pattern matches only absolute paths and a relative one only
// relative paths.

#include <string_view>

namespace vq::bridge::opener {

bool path_pattern_matches(std::string_view pattern, std::string_view path,
                          bool require_literal_leading_dot);

}  // namespace vq::bridge::opener
