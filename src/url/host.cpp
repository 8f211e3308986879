// The host parser: IPv6 in brackets, opaque hosts for non-special schemes,
// and domains (through domain to ASCII) that may turn out to be IPv4.

#include <string>

#include "url/encode_sets.h"
#include "url/host_ipv4.h"
#include "url/host_ipv6.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace vq::url {
namespace {

// https://url.spec.whatwg.org/#forbidden-host-code-point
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

// https://url.spec.whatwg.org/#concept-opaque-host-parser
base::Result<std::string> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, return failure.
  for (char c : input) {
    if (is_forbidden_host_byte(c)) return base::make_error("invalid host character");
  }
  // 2.-3. (Validation errors only.)
  // 4. Return the result of running UTF-8 percent-encode on input using the C0
  //    control percent-encode set.
  std::string out;
  detail::append_encoded(out, input, detail::kC0ControlSet);
  return out;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-host-parser
// NOTE: a URL record here holds its host serialized, so the parser returns the
// host serializer's output (https://url.spec.whatwg.org/#concept-host-serializer):
// an IPv4 address in dotted decimal, an IPv6 address in brackets, a domain or
// opaque host as it is.
base::Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  // 1. If input starts with [:
  if (!input.empty() && input.front() == '[') {
    // 1.1. If input does not end with ], return failure.
    if (input.size() < 2 || input.back() != ']') return base::make_error("invalid IPv6 address");
    // 1.2. Return the result of IPv6 parsing input with its leading [ and
    //      trailing ] removed.
    const auto address = detail::parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return base::make_error("invalid IPv6 address");
    std::string out;
    out.reserve(41);
    out += '[';
    out += detail::serialize_ipv6(*address);
    out += ']';
    return out;
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing
  //    input.
  if (is_opaque) return parse_opaque_host(input);
  // 3. Assert: input is not the empty string.
  // NOTE: callers never pass an empty domain; should one come, it fails
  // rather than asserts.
  if (input.empty()) return base::make_error("empty host");

  // 4. Let domain be the result of running UTF-8 decode without BOM on the
  //    percent-decoding of input.
  // Domain to ASCII reads the percent-decoded bytes as UTF-8 (and repairs
  // what is not UTF-8), so the decode is left to it.
  std::string decoded;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    input = decoded;
  }
  // 5. Let asciiDomain be the result of running domain to ASCII with domain
  //    and false.
  // 6. If asciiDomain is failure, then return failure.
  auto ascii = VQ_TRY(domain_to_ascii(input));
  // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing
  //    asciiDomain.
  if (detail::ends_in_a_number(ascii)) {
    const auto ipv4 = detail::parse_ipv4(ascii);
    if (!ipv4) return base::make_error("invalid IPv4 address");
    return detail::serialize_ipv4(*ipv4);
  }
  // 8. Return asciiDomain.
  return ascii;
}

}  // namespace vq::url
