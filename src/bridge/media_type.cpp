/*
 * Extracts the lower-cased type and subtype from a Content-Type value, or nothing if either is not
 * an HTTP token.
 */
#include "bridge/media_type.h"

#include <algorithm>

#include "base/ascii.h"

namespace vq::bridge {

std::optional<std::string> media_type_essence(std::string_view value) {
  value = base::trim(value, base::kHttpWhitespace);
  auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = value.substr(0, slash);
  std::string_view rest = value.substr(slash + 1);
  // Without a semicolon, find gives npos and the whole rest is kept. "Text/HTML ; charset=utf-8"
  // yields "HTML " here, then "text/html" after trimming and lower-casing.
  std::string_view subtype = rest.substr(0, rest.find(';'));
  subtype = base::trim_end(subtype, base::kHttpWhitespace);
  if (!base::is_http_token(type) || !base::is_http_token(subtype)) return std::nullopt;
  std::string essence;
  essence.reserve(type.size() + 1 + subtype.size());
  essence.append(type).append("/").append(subtype);
  for (char& c : essence) c = base::to_ascii_lower(c);
  return essence;
}

}  // namespace vq::bridge
