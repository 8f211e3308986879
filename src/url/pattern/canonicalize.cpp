#include "url/pattern/canonicalize.h"

#include "base/ascii.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace vq::url::pattern::detail {
namespace {

// The URL Standard's userinfo percent-encode set.
// https://url.spec.whatwg.org/#userinfo-percent-encode-set
constexpr ByteSet kUserinfoSet = ByteSet(kC0ControlPercentEncodeSet).add(" \"#<>?`{}/:;=@[\\]^|");

base::Error failure(std::string_view component, const base::Status& status) {
  return base::make_error("invalid " + std::string(component) + ": " + status.message());
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
base::Result<std::string> canonicalize_protocol(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let parseResult be the result of running the basic URL parser on value
  //    followed by "://" and a dummy host (no state override: the scheme
  //    state override's restrictions are only for the protocol setter).
  auto url = Url::parse(std::string(value) + "://dummy.test");
  // 3. If parseResult is failure, then throw a TypeError.
  if (!url.ok()) return base::make_error("invalid protocol: " + url.message());
  // 4. Return parseResult's scheme.
  return std::move(url->scheme);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
// The standard sets the username of a dummy URL
// (https://url.spec.whatwg.org/#set-the-username) and reads it back.
// NOTE: setting the username is UTF-8 percent-encoding with the userinfo
// percent-encode set, so that is done without the dummy URL; an empty value
// stays empty either way.
base::Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, kUserinfoSet);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
// NOTE: as for the username (https://url.spec.whatwg.org/#set-the-password).
base::Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, kUserinfoSet);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
base::Result<std::string> canonicalize_hostname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // 2. Let dummyURL be the result of creating a dummy URL
  //    ("https://dummy.invalid/"; the record is built directly, as parsing
  //    that string would give it).
  // A special dummy URL, so the host gets the domain rules (IDNA, forbidden
  // domain code points) and '\' ends it.
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path.assign(1, std::string());
  // 3. Let parseResult be the result of running the basic URL parser given
  //    value with dummyURL as url and hostname state as state override.
  auto status = Url::parse_with_override(value, url, UrlState::kHostname);
  // 4. If parseResult is failure, then throw a TypeError.
  if (!status.ok()) return failure("hostname", status);
  // 5. Return dummyURL's host, serialized, or empty string if it is null.
  return url.host.value_or(std::string());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
base::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  // 1. Let result be the empty string.
  std::string result;
  result.reserve(value.size());
  // 2. For each code point in value:
  for (char c : value) {
    // 2.1. If code point is not an ASCII hex digit, [, ] or ':', throw a
    //      TypeError.
    const bool hex = base::ascii_hex_value(c) >= 0;
    if (!hex && c != '[' && c != ']' && c != ':') return base::make_error("invalid IPv6 hostname");
    // 2.2. Append the result of running ASCII lowercase given code point.
    result += base::to_ascii_lower(c);
  }
  // 3. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
// The record is a fresh one with protocolValue, when given, as its scheme, so
// the port state drops the scheme's default port; without it no port is
// dropped.
base::Result<std::string> canonicalize_port(std::string_view value,
                                            std::optional<std::string_view> protocol) {
  // 1. If portValue is the empty string, return portValue.
  if (value.empty()) return std::string();
  Url url;
  // If protocolValue was given, set the URL's scheme to protocolValue.
  if (protocol) url.scheme = std::string(*protocol);
  // Run the basic URL parser given portValue with the port state as state
  // override; on failure, throw a TypeError.
  auto status = Url::parse_with_override(value, url, UrlState::kPort);
  if (!status.ok()) return failure("port", status);
  // Return the URL's port, serialized, or the empty string if it is null.
  return url.port_string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
base::Result<std::string> canonicalize_pathname(std::string_view value) {
  // 1. If value is the empty string, then return value.
  if (value.empty()) return std::string();
  // 2. Let leading slash be true if the first code point in value is '/'.
  const bool leading_slash = value[0] == '/';
  // 3. Let modified value be "/-" if leading slash is false and otherwise the
  //    empty string.
  // Without a leading slash the text is a relative piece of a path: parse it
  // behind "/-" so dot segments and encoding work as inside a path.
  std::string modified = leading_slash ? std::string() : std::string("/-");
  // 4. Append value to the end of modified value.
  modified += value;
  // Parse modified value in the path start state on an empty path, and throw
  // a TypeError on failure. The record is a fresh one (no scheme).
  Url url;
  auto status = Url::parse_with_override(modified, url, UrlState::kPathStart);
  if (!status.ok()) return failure("pathname", status);
  // Let result be the result of URL path serializing the URL.
  std::string result = url.pathname();
  // If leading slash is false, set result to its code point substring from 2
  // to the end.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  // Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
base::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // A new URL record whose path is the empty string (an opaque path).
  Url url;
  url.has_opaque_path = true;
  url.path.assign(1, std::string());
  // Parse value in the opaque path state; on failure, throw a TypeError.
  auto status = Url::parse_with_override(value, url, UrlState::kOpaquePath);
  if (!status.ok()) return failure("pathname", status);
  // Return the result of URL path serializing the URL.
  return url.pathname();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
base::Result<std::string> canonicalize_search(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // A new URL record whose query is the empty string.
  Url url;
  url.query.emplace();
  // Parse value in the query state; on failure, throw a TypeError.
  auto status = Url::parse_with_override(value, url, UrlState::kQuery);
  if (!status.ok()) return failure("search", status);
  // Return the URL's query.
  return url.query.value_or(std::string());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
base::Result<std::string> canonicalize_hash(std::string_view value) {
  // 1. If value is the empty string, return value.
  if (value.empty()) return std::string();
  // A new URL record whose fragment is the empty string.
  Url url;
  url.fragment.emplace();
  // Parse value in the fragment state; on failure, throw a TypeError.
  auto status = Url::parse_with_override(value, url, UrlState::kFragment);
  if (!status.ok()) return failure("hash", status);
  // Return the URL's fragment.
  return url.fragment.value_or(std::string());
}

}  // namespace vq::url::pattern::detail
