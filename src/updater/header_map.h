#pragma once
// HTTP request headers of the updater: names are case-insensitive (kept in
// lower case), a name may carry several values, and insertion order is kept.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vq::updater {

// A token of RFC 9110: visible ASCII except separators, at least one byte.
bool is_valid_header_name(std::string_view name);

// Visible ASCII, space, tab and bytes from 0x80 up; no other control
// characters (so no CR or LF) and no DEL.
bool is_valid_header_value(std::string_view value);

class HeaderMap {
 public:
  using Entry = std::pair<std::string, std::string>;  // lower-case name, value

  // Checks the name first, then the value: "invalid HTTP header name",
  // "failed to parse header value". `insert` replaces every earlier value of
  // the name; `append` keeps them.
  base::Status insert(std::string_view name, std::string_view value);
  base::Status append(std::string_view name, std::string_view value);

  bool contains(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  void erase(std::string_view name);

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

  friend bool operator==(const HeaderMap&, const HeaderMap&) = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace vq::updater
