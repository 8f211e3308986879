#pragma once
// IPv4 hosts as the URL Standard reads them: one to four parts, each decimal,
// octal (leading 0) or hex (leading 0x), the last part filling the remaining
// bytes ("127.1", "0x7f000001").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::url::detail {

// True when the last non-empty label of `host` is a number (decimal digits,
// or "0x" and hex digits); such a host must parse as IPv4 or fail.
bool ends_in_a_number(std::string_view host);

// The IPv4 parser; nullopt on failure.
std::optional<uint32_t> parse_ipv4(std::string_view input);

// Dotted-decimal serialization.
std::string serialize_ipv4(uint32_t address);

}  // namespace vq::url::detail
