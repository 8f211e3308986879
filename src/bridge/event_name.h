#pragma once
// Event names: every character a Unicode letter or digit (of any script) or
// one of '-', '/', ':' and '_'; the empty name is accepted. The rule also
// keeps quotes and backslashes out of names, which the dispatch script
// writes between single quotes.

#include <string_view>

#include "base/result.h"

namespace vq::bridge {

inline constexpr std::string_view kEventNameMessage =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

bool is_valid_event_name(std::string_view name);

// Fails with kEventNameMessage.
base::Status check_event_name(std::string_view name);

}  // namespace vq::bridge
