// The host parser: IPv6 in brackets, opaque hosts for non-special schemes,
// and domains (through domain to ASCII) that may turn out to be IPv4.

#include <string>

#include "url/encode_sets.h"
#include "url/host_ipv4.h"
#include "url/host_ipv6.h"
#include "url/url.h"

namespace vq::url {
namespace {

bool is_forbidden_host_byte(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

base::Result<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(c)) return base::make_error("invalid host character");
  }
  std::string out;
  detail::append_encoded(out, input, detail::kC0ControlSet);
  return out;
}

}  // namespace

base::Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return base::make_error("invalid IPv6 address");
    const auto address = detail::parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return base::make_error("invalid IPv6 address");
    std::string out;
    out.reserve(41);
    out += '[';
    out += detail::serialize_ipv6(*address);
    out += ']';
    return out;
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return base::make_error("empty host");

  // Domain to ASCII reads the percent-decoded bytes as UTF-8.
  std::string decoded;
  if (input.find('%') != std::string_view::npos) {
    decoded = detail::percent_decode(input);
    input = decoded;
  }
  auto ascii = domain_to_ascii(input);
  if (!ascii) return ascii;
  if (detail::ends_in_a_number(*ascii)) {
    const auto ipv4 = detail::parse_ipv4(*ascii);
    if (!ipv4) return base::make_error("invalid IPv4 address");
    return detail::serialize_ipv4(*ipv4);
  }
  return ascii;
}

}  // namespace vq::url
