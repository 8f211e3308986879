#include "bridge/media_type.h"

#include <algorithm>

#include "base/ascii.h"

namespace vq::bridge {

namespace {

bool is_token_char(char c) {
  if (base::is_ascii_digit(c) || base::is_ascii_alpha(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

}  // namespace

std::optional<std::string> media_type_essence(std::string_view value) {
  value = base::trim(value, base::kHttpWhitespace);
  auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = value.substr(0, slash);
  std::string_view rest = value.substr(slash + 1);
  std::string_view subtype = rest.substr(0, rest.find(';'));
  subtype = base::trim_end(subtype, base::kHttpWhitespace);
  if (!is_token(type) || !is_token(subtype)) return std::nullopt;
  std::string essence;
  essence.reserve(type.size() + 1 + subtype.size());
  essence.append(type).append("/").append(subtype);
  for (char& c : essence) c = base::to_ascii_lower(c);
  return essence;
}

}  // namespace vq::bridge
