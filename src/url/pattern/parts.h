#pragma once
// URL Pattern pattern strings: parsing one component's pattern into a part
// list, and generating from the parts the regular expression (with its group
// names) and the normalized pattern string.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::url::pattern::detail {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regexp of a kRegexp part
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// The standard's options struct (delimiter code point, prefix code point and
// ignore case).
// Per-component parsing options: the segment delimiter and the prefix code
// point ("" for none), and case sensitivity.
struct PatternOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options
inline PatternOptions default_options() {
  return {};
}
// https://urlpattern.spec.whatwg.org/#hostname-options
inline PatternOptions hostname_options() {
  return {".", "", false};
}
// https://urlpattern.spec.whatwg.org/#pathname-options
inline PatternOptions pathname_options() {
  return {"/", "/", false};
}

// https://urlpattern.spec.whatwg.org/#encoding-callback
// Canonicalizes fixed text of a component; fails on text the component can
// never hold.
using EncodingCallback = std::function<base::Result<std::string>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
constexpr std::string_view kFullWildcardRegexp = ".*";

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
base::Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                     const PatternOptions& options,
                                                     const EncodingCallback& encode);

struct RegexAndNames {
  std::string regex;
  std::vector<std::string> names;
};
// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts,
                                       const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input);
// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);
// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string segment_wildcard_regexp(const PatternOptions& options);

}  // namespace vq::url::pattern::detail
