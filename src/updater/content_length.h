#pragma once
// The announced body length: a Content-Length value counts only when it is
// visible ASCII (or tab) and a decimal number that fits 64 bits, optionally
// preceded by one '+' ("+1024" is 1024; "1e3", "-1", "+" and "" are none).

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq::updater {

std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace vq::updater
