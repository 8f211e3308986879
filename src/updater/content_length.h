#pragma once
// The announced body length: a Content-Length value counts only when it is
// visible ASCII (or tab) and a decimal number that fits 64 bits, optionally
// preceded by one '+' ("+1024" is 1024; "1e3", "-1", "+" and "" are none).
//
// The HTTP client delimits a body by its own reading of Content-Length: of
// "1e3" it reads "1" and takes one byte, of two different values it takes
// the last. A body cut that way would pass for the whole one, so a response
// that gives such values is refused before its body is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::updater {

std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Why the body of a response with these headers (names in any case, values
// trimmed) cannot be delimited safely, or nothing when it can:
//   invalid Content-Length "1e3"
//   conflicting Content-Length values "1000" and "5"
// A value is valid by the rule above and fits a signed 64-bit count; values
// that agree as numbers ("+1000" and "1000") do not conflict. With a chunked
// transfer coding the chunks delimit the body and Content-Length is not read.
std::optional<std::string> content_length_framing_problem(
    const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace vq::updater
