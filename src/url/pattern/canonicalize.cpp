#include "url/pattern/canonicalize.h"

#include "base/ascii.h"
#include "url/percent_encoding.h"
#include "url/url.h"

namespace vq::url::pattern::detail {
namespace {

// The URL Standard's userinfo percent-encode set.
constexpr ByteSet kUserinfoSet = ByteSet(kC0ControlPercentEncodeSet).add(" \"#<>?`{}/:;=@[\\]^|");

base::Error failure(std::string_view component, const base::Status& status) {
  return base::make_error("invalid " + std::string(component) + ": " + status.message());
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

base::Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = Url::parse(std::string(value) + "://dummy.test");
  if (!url.ok()) return base::make_error("invalid protocol: " + url.message());
  return std::move(url->scheme);
}

base::Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, kUserinfoSet);
}

base::Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, kUserinfoSet);
}

base::Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // A special dummy URL, so the host gets the domain rules (IDNA, forbidden
  // domain code points) and '\' ends it.
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path.assign(1, std::string());
  auto status = Url::parse_with_override(value, url, UrlState::kHostname);
  if (!status.ok()) return failure("hostname", status);
  return url.host.value_or(std::string());
}

base::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const bool hex = base::ascii_hex_value(c) >= 0;
    if (!hex && c != '[' && c != ']' && c != ':') return base::make_error("invalid IPv6 hostname");
    result += base::to_ascii_lower(c);
  }
  return result;
}

base::Result<std::string> canonicalize_port(std::string_view value,
                                            std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  Url url;
  if (protocol) url.scheme = std::string(*protocol);
  auto status = Url::parse_with_override(value, url, UrlState::kPort);
  if (!status.ok()) return failure("port", status);
  return url.port_string();
}

base::Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // Without a leading slash the text is a relative piece of a path: parse it
  // behind "/-" so dot segments and encoding work as inside a path.
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  Url url;
  auto status = Url::parse_with_override(modified, url, UrlState::kPathStart);
  if (!status.ok()) return failure("pathname", status);
  std::string result = url.pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

base::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  url.has_opaque_path = true;
  url.path.assign(1, std::string());
  auto status = Url::parse_with_override(value, url, UrlState::kOpaquePath);
  if (!status.ok()) return failure("pathname", status);
  return url.pathname();
}

base::Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  url.query.emplace();
  auto status = Url::parse_with_override(value, url, UrlState::kQuery);
  if (!status.ok()) return failure("search", status);
  return url.query.value_or(std::string());
}

base::Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  url.fragment.emplace();
  auto status = Url::parse_with_override(value, url, UrlState::kFragment);
  if (!status.ok()) return failure("hash", status);
  return url.fragment.value_or(std::string());
}

}  // namespace vq::url::pattern::detail
