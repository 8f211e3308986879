#pragma once
// HTTP status codes as text: "404 Not Found", "599 <unknown status code>".

#include <optional>
#include <string>
#include <string_view>

namespace vq::updater {

// The registered reason phrase of a status code, if it has one.
std::optional<std::string_view> canonical_reason(long status);

// The code, a space and its reason phrase (or "<unknown status code>").
std::string status_text(long status);

}  // namespace vq::updater
