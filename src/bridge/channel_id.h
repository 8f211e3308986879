#pragma once
// Channel arguments: the string "__CHANNEL__:" and a page callback id in
// decimal (an optional leading '+' is accepted).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace vq::bridge {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Fails with "invalid channel value `{value}`, expected a string in the
// `__CHANNEL__:ID` format" (the reason of an argument failure).
base::Result<std::uint32_t> parse_channel_id(std::string_view value);

// The same for a JSON argument; a value that is not a string is named by its
// JSON text in the message.
base::Result<std::uint32_t> parse_channel_arg(const nlohmann::json& value);

}  // namespace vq::bridge
