#pragma once
// WHATWG URL Pattern: patterns over the eight URL components, built from a
// constructor string ("https://example.com/:id/*") or from per-component
// patterns, and matched against URLs. Regular-expression groups run on the
// linear-time engine of regex/regex.h; patterns that need backtracking are
// refused when the pattern is built.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "url/pattern/component.h"

namespace vq::url {
class Url;
}

namespace vq::url::pattern {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
// Per-component patterns (or, as an input, per-component values); a missing
// component is a wildcard in a pattern and empty in an input.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct UrlPatternOptions {
  bool ignore_case = false;
};

// What test() and exec() take: a URL string or per-component values.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct UrlPatternComponentResult {
  std::string input;
  // Group names in pattern order with the text they matched; nullopt for an
  // optional group that matched nothing.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;  // the input, and the base URL string if given
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// https://urlpattern.spec.whatwg.org/#url-pattern
class UrlPattern {
 public:
  // https://urlpattern.spec.whatwg.org/#url-pattern-create
  // From a constructor string; a relative one ("/foo/*") needs `base_url`.
  static base::Result<UrlPattern> create(std::string_view pattern,
                                         std::optional<std::string_view> base_url = std::nullopt,
                                         UrlPatternOptions options = {});
  static base::Result<UrlPattern> create(const UrlPatternInit& init,
                                         UrlPatternOptions options = {});

  // The first half of create(string): the components a constructor string
  // names, with `base_url` recorded, ready for create(init).
  static base::Result<UrlPatternInit> parse_constructor_string(
      std::string_view pattern, std::optional<std::string_view> base_url = std::nullopt);

  // Makes a pattern independent of query and fragment, and lets a pattern
  // without a path allow every path: a search or hash that is missing or
  // empty becomes "*", and so does a pathname that is missing, empty or "/".
  static void widen(UrlPatternInit& init);

  // parse_constructor_string, widen, create: how the permission table builds
  // its remote-origin patterns.
  static base::Result<UrlPattern> parse_widened(std::string_view pattern);

  // Matching a parsed URL: the hot path, which allocates at most the
  // serialized path.
  bool test(const Url& url) const;

  // As URLPattern's test() and exec(): a URL string (resolved against
  // `base_url` when given) or per-component values. A URL that does not parse
  // is no match; per-component values together with `base_url` are an error.
  base::Result<bool> test(const UrlPatternInput& input,
                          std::optional<std::string_view> base_url = std::nullopt) const;
  base::Result<std::optional<UrlPatternResult>> exec(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;

  // Normalized pattern strings of the components.
  const std::string& protocol() const { return protocol_.pattern_string(); }
  const std::string& username() const { return username_.pattern_string(); }
  const std::string& password() const { return password_.pattern_string(); }
  const std::string& hostname() const { return hostname_.pattern_string(); }
  const std::string& port() const { return port_.pattern_string(); }
  const std::string& pathname() const { return pathname_.pattern_string(); }
  const std::string& search() const { return search_.pattern_string(); }
  const std::string& hash() const { return hash_.pattern_string(); }
  bool has_regexp_groups() const;

 private:
  using Component = detail::Component;
  struct Values;

  UrlPattern(Component protocol, Component username, Component password, Component hostname,
             Component port, Component pathname, Component search, Component hash)
      : protocol_(std::move(protocol)),
        username_(std::move(username)),
        password_(std::move(password)),
        hostname_(std::move(hostname)),
        port_(std::move(port)),
        pathname_(std::move(pathname)),
        search_(std::move(search)),
        hash_(std::move(hash)) {}

  base::Result<std::optional<Values>> values_of(const UrlPatternInput& input,
                                                std::optional<std::string_view> base_url) const;
  bool test_values(const Values& v) const;

  Component protocol_;
  Component username_;
  Component password_;
  Component hostname_;
  Component port_;
  Component pathname_;
  Component search_;
  Component hash_;
};

}  // namespace vq::url::pattern
