#pragma once
// HTTP-style header lists as they cross the shell: request headers of a
// custom-scheme request, extra headers of a page call, response headers.
// Order and duplicates are kept; names compare case-insensitively.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::ws {

using Header = std::pair<std::string, std::string>;
using HeaderList = std::vector<Header>;

// ASCII case-insensitive comparison of header names.
bool header_name_equals(std::string_view a, std::string_view b);

// The value of the first header called `name`, if any.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

}  // namespace vq::ws
