#pragma once
// WHATWG URL Standard: the basic URL parser, serializer, host parser and origin.
// The record and the state-override entry point are public because the URL
// Pattern canonicalizers drive the parser component by component.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::url {

// https://url.spec.whatwg.org/#special-scheme
// https://url.spec.whatwg.org/#default-port
// The special schemes and their default ports, in the standard's table order;
// "file" is special but has no default port. Everything that needs the list
// reads it from here.
struct SpecialScheme {
  std::string_view scheme;
  std::optional<uint16_t> default_port;
};
inline constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// Whether `scheme` (already lower case, as a URL record holds it) is special.
constexpr bool is_special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.scheme == scheme) return true;
  }
  return false;
}

// The default port of a special scheme; nullopt for "file" and for every
// scheme that is not special.
constexpr std::optional<uint16_t> default_port_for_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.scheme == scheme) return special.default_port;
  }
  return std::nullopt;
}

// States of the basic URL parser; a state override starts the parser in one of
// them and stops where the standard says so. Each is the standard's state of
// the same name (https://url.spec.whatwg.org/#scheme-start-state and the
// states after it); kOpaquePath is the opaque path state.
enum class UrlState {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// https://url.spec.whatwg.org/#concept-url
class Url {
 public:
  // Parses `input` against an optional base. Errors carry short texts such as
  // "relative URL without a base", "empty host", "invalid port number".
  static base::Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static base::Result<Url> parse(std::string_view input, std::string_view base);

  // The basic URL parser with a state override, applied to an existing record
  // (as the URL setters and URL Pattern's canonicalizers use it). Returns an
  // error where the standard returns failure.
  static base::Status parse_with_override(std::string_view input, Url& url,
                                          UrlState state_override);

  // Record fields, as the standard names them.
  std::string scheme;                   // lower case, no ':'
  std::string username;                 // percent-encoded
  std::string password;                 // percent-encoded
  std::optional<std::string> host;      // serialized host; nullopt = null host
  std::optional<uint16_t> port;         // nullopt = null port (default ports are null)
  bool has_opaque_path = false;         // path is a single opaque string
  std::vector<std::string> path;        // segments; one element when opaque
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  // Serializations, with the URL API's getter semantics.
  std::string href(bool exclude_fragment = false) const;  // the URL serializer
  std::string protocol() const;                           // scheme + ":"
  std::string hostname() const;                           // host or ""
  std::string host_and_port() const;                      // the "host" getter
  std::string port_string() const;                        // "" or the decimal port
  std::string pathname() const;                           // the URL path serializer
  std::string search() const;  // "" or "?" + query (empty query gives "")
  std::string hash() const;    // "" or "#" + fragment (empty fragment gives "")
  std::string origin() const;  // serialized origin; "null" for opaque origins

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }
};

// https://url.spec.whatwg.org/#concept-host-parser
// The host parser: returns the serialized host. `is_opaque` selects the
// opaque-host parser (non-special schemes).
base::Result<std::string> parse_host(std::string_view input, bool is_opaque);

// https://url.spec.whatwg.org/#concept-domain-to-ascii
// The standard's domain-to-ASCII (UTS #46 through ICU, with the flags the URL
// Standard fixes, beStrict false).
base::Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vq::url
