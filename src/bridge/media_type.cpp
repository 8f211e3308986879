#include "bridge/media_type.h"

#include <algorithm>

namespace vq::bridge {

namespace {

bool is_http_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> media_type_essence(std::string_view value) {
  value = trim(value);
  auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = value.substr(0, slash);
  std::string_view rest = value.substr(slash + 1);
  std::string_view subtype = rest.substr(0, rest.find(';'));
  while (!subtype.empty() && is_http_whitespace(subtype.back())) subtype.remove_suffix(1);
  if (!is_token(type) || !is_token(subtype)) return std::nullopt;
  std::string essence;
  essence.reserve(type.size() + 1 + subtype.size());
  essence.append(type).append("/").append(subtype);
  std::transform(essence.begin(), essence.end(), essence.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return essence;
}

}  // namespace vq::bridge
