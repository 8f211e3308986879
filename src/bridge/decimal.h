#pragma once
// Unsigned 32-bit decimal numbers as pages write them in headers and channel
// ids: an optional leading '+', then one or more ASCII digits, nothing else.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq::bridge {

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace vq::bridge
