/*
 * Keeps the pairs in one vector and scans it from the front, with header_name_equals deciding
 * matches for lookup and removal alike.
 */
#include "window_shell/headers.h"

#include <algorithm>

#include "base/ascii.h"

namespace vq::window_shell {

bool header_name_equals(std::string_view a, std::string_view b) {
  return base::ascii_iequals(a, b);
}

bool is_visible_ascii(std::string_view value) {
  // An empty value passes, as all_of holds over an empty range.
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

void Headers::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  // Removal comes first, or it would take the new entry too; a replaced header therefore moves to
  // the end.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return header_name_equals(e.first, name); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    // The view points into the stored string, so changing the list can invalidate it.
    if (header_name_equals(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : entries_) {
    if (header_name_equals(n, name)) out.emplace_back(v);
  }
  return out;
}

}  // namespace vq::window_shell
