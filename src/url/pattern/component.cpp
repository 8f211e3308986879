#include "url/pattern/component.h"

#include "url/url.h"

namespace vq::url::pattern::detail {
namespace {

bool has_line_terminator(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\n' || c == '\r') return true;
    // U+2028 and U+2029 in UTF-8.
    if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
        (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      return true;
    }
  }
  return false;
}

}  // namespace

base::Result<Component> Component::compile(std::string_view input, const EncodingCallback& encode,
                                           const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts.ok()) return parts.error();
  RegexAndNames generated = generate_regex_and_names(*parts, options);
  auto regex = regex::PatternRegex::compile(generated.regex, {options.ignore_case});
  if (!regex.ok()) return base::make_error("invalid regular expression: " + regex.message());
  if (regex->group_count() != generated.names.size()) {
    return base::make_error("invalid regular expression: groups inside a group must not capture");
  }
  bool has_regexp_groups = false;
  for (const auto& p : *parts) has_regexp_groups |= p.type == PartType::kRegexp;
  Component c(generate_pattern_string(*parts, options), std::move(*regex),
              std::move(generated.names), has_regexp_groups);

  if (!options.ignore_case) {
    std::string literal;
    size_t fixed = 0;
    while (fixed < parts->size() && (*parts)[fixed].type == PartType::kFixedText &&
           (*parts)[fixed].modifier == PartModifier::kNone) {
      literal += (*parts)[fixed++].value;
    }
    if (parts->empty()) {
      c.shape_ = Shape::kEmpty;
    } else if (fixed == parts->size()) {
      c.shape_ = Shape::kLiteral;
      c.literal_ = std::move(literal);
    } else if (fixed + 1 == parts->size()) {
      const Part& last = parts->back();
      if (last.type == PartType::kFullWildcard && last.modifier == PartModifier::kNone &&
          last.suffix.empty()) {
        c.shape_ = Shape::kLiteralThenAny;
        c.literal_ = std::move(literal) + last.prefix;
      }
    }
  }
  return c;
}

bool Component::test(std::string_view input) const {
  switch (shape_) {
    case Shape::kEmpty:
      return input.empty();
    case Shape::kLiteral:
      return input == literal_;
    case Shape::kLiteralThenAny:
      return input.substr(0, literal_.size()) == literal_ &&
             !has_line_terminator(input.substr(literal_.size()));
    case Shape::kRegex:
      break;
  }
  return regex_.test(input);
}

std::optional<Groups> Component::exec(std::string_view input) const {
  auto captures = regex_.exec(input);
  if (!captures) return std::nullopt;
  Groups groups;
  groups.reserve(names_.size());
  for (size_t i = 0; i < names_.size(); ++i) {
    const auto& span = (*captures)[i + 1];
    std::optional<std::string> value;
    if (span) value = std::string(input.substr(span->first, span->second - span->first));
    groups.emplace_back(names_[i], std::move(value));
  }
  return groups;
}

bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (const auto& special : kSpecialSchemes) {
    if (protocol.test(special.scheme)) return true;
  }
  return false;
}

}  // namespace vq::url::pattern::detail
