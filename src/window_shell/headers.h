#pragma once
// Header lists of custom-scheme requests, page calls and responses: name/value pairs in arrival
// order, repeats kept, names compared ASCII case-insensitively.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::window_shell {

bool header_name_equals(std::string_view a, std::string_view b);

// Whether a header value can be read as text: bytes 0x20..0x7E and tab.
bool is_visible_ascii(std::string_view value);

class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  Headers() = default;
  Headers(std::initializer_list<Entry> entries) : entries_(entries) {}

  void add(std::string name, std::string value);
  // Drops every value of `name`, then adds this one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  std::optional<std::string_view> get(std::string_view name) const;  // the first value
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  friend bool operator==(const Headers&, const Headers&) = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace vq::window_shell
