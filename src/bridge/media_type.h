#pragma once
// Reading a Content-Type value as a media type ("type/subtype" with optional
// parameters), as the WHATWG MIME Sniffing standard parses one: type and
// subtype must be non-empty HTTP tokens; parameters never make it fail.

#include <optional>
#include <string>
#include <string_view>

namespace vq::bridge {

// The essence, lower-cased ("application/json"), or nothing when `value` is
// not a media type.
std::optional<std::string> media_type_essence(std::string_view value);

}  // namespace vq::bridge
