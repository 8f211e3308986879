#pragma once
// One compiled component of a URL pattern (protocol, hostname, pathname...):
// its normalized pattern string, its regular expression and group names.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "regex/regex.h"
#include "url/pattern/parts.h"

namespace vq::url::pattern::detail {

using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;

// https://urlpattern.spec.whatwg.org/#component
class Component {
 public:
  // https://urlpattern.spec.whatwg.org/#compile-a-component
  static base::Result<Component> compile(std::string_view input, const EncodingCallback& encode,
                                         const PatternOptions& options);

  const std::string& pattern_string() const { return pattern_string_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }

  bool test(std::string_view input) const;
  // The named groups of a match, in pattern order, or nullopt for no match.
  std::optional<Groups> exec(std::string_view input) const;

 private:
  // Shapes that need no regular-expression run for test().
  enum class Shape {
    kRegex,
    kEmpty,           // matches only ""
    kLiteral,         // matches only literal_
    kLiteralThenAny,  // literal_ followed by anything but a line terminator
  };

  Component(std::string pattern_string, regex::PatternRegex regex, std::vector<std::string> names,
            bool has_regexp_groups)
      : pattern_string_(std::move(pattern_string)),
        regex_(std::move(regex)),
        names_(std::move(names)),
        has_regexp_groups_(has_regexp_groups) {}

  std::string pattern_string_;
  regex::PatternRegex regex_;
  std::vector<std::string> names_;
  bool has_regexp_groups_ = false;
  Shape shape_ = Shape::kRegex;
  std::string literal_;
};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
// Whether the protocol component matches at least one special scheme (such a
// pattern gets the special pathname rules).
bool protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace vq::url::pattern::detail
