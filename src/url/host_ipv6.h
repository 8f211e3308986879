#pragma once
// IPv6 hosts: the URL Standard's IPv6 parser (with "::" compression and an
// embedded IPv4 tail) and its serializer (lower-case hex, longest zero run
// compressed).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::url::detail {

using Ipv6Address = std::array<uint16_t, 8>;

// Parses the text between the brackets; nullopt on failure.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// Serializes without brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace vq::url::detail
