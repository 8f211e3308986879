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

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regexp of a kRegexp part
  PartModifier modifier = PartModifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// Per-component parsing options: the segment delimiter and the prefix code
// point ("" for none), and case sensitivity.
struct PatternOptions {
  std::string delimiter;
  std::string prefix;
  bool ignore_case = false;
};

inline PatternOptions default_options() {
  return {};
}
inline PatternOptions hostname_options() {
  return {".", "", false};
}
inline PatternOptions pathname_options() {
  return {"/", "/", false};
}

// Canonicalizes fixed text of a component; fails on text the component can
// never hold.
using EncodingCallback = std::function<base::Result<std::string>(std::string_view)>;

constexpr std::string_view kFullWildcardRegexp = ".*";

base::Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                     const PatternOptions& options,
                                                     const EncodingCallback& encode);

struct RegexAndNames {
  std::string regex;
  std::vector<std::string> names;
};
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts,
                                       const PatternOptions& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);
std::string segment_wildcard_regexp(const PatternOptions& options);

}  // namespace vq::url::pattern::detail
