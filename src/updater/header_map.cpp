/*
 * Checks names and values before storing them, and folds names to lower case on both store and
 * lookup, so plain string comparison finds a header however the caller spelled it. Entries sit in
 * one vector, which keeps their order and lets a name repeat.
 */
#include "updater/header_map.h"

#include <algorithm>

#include "base/ascii.h"

namespace vq::updater {
namespace {

base::Status check(std::string_view name, std::string_view value) {
  if (!is_valid_header_name(name)) return base::make_error("invalid HTTP header name");
  if (!is_valid_header_value(value)) return base::make_error("failed to parse header value");
  return {};
}

}  // namespace

bool is_valid_header_name(std::string_view name) {
  return base::is_http_token(name);
}

bool is_valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    // Where char is signed, byte 0xE9 would be negative and fail the c >= 0x20 test without this
    // cast.
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

base::Status HeaderMap::insert(std::string_view name, std::string_view value) {
  VQ_TRY(check(name, value));
  std::string key = base::to_ascii_lower(name);
  // Runs only after both checks pass, so a rejected insert leaves the map unchanged. The new entry
  // goes last: inserting a into a, b gives b, a.
  erase(key);
  entries_.emplace_back(std::move(key), std::string(value));
  return {};
}

base::Status HeaderMap::append(std::string_view name, std::string_view value) {
  VQ_TRY(check(name, value));
  entries_.emplace_back(base::to_ascii_lower(name), std::string(value));
  return {};
}

bool HeaderMap::contains(std::string_view name) const {
  std::string key = base::to_ascii_lower(name);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.first == key; });
}

std::vector<std::string> HeaderMap::values(std::string_view name) const {
  std::string key = base::to_ascii_lower(name);
  std::vector<std::string> out;
  for (const Entry& e : entries_) {
    if (e.first == key) out.push_back(e.second);
  }
  return out;
}

void HeaderMap::erase(std::string_view name) {
  std::string key = base::to_ascii_lower(name);
  std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
}

}  // namespace vq::updater
