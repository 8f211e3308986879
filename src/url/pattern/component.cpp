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

// https://urlpattern.spec.whatwg.org/#compile-a-component
base::Result<Component> Component::compile(std::string_view input, const EncodingCallback& encode,
                                           const PatternOptions& options) {
  // 1. Let part list be the result of running parse a pattern string given
  //    input, options, and encoding callback.
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts.ok()) return parts.error();
  // 2. Let (regular expression string, name list) be the result of running
  //    generate a regular expression and name list given part list and
  //    options.
  RegexAndNames generated = generate_regex_and_names(*parts, options);
  // 3.-5. Let flags be "vi" if options's ignore case is true, "v" otherwise.
  // 6. Let regular expression be RegExpCreate(regular expression string,
  //    flags) (https://tc39.es/ecma262/#sec-regexpcreate); if this throws,
  //    throw a TypeError.
  // NOTE: the regular expression runs on our own linear-time engine
  // (regex/regex.h), which refuses what cannot run in linear time
  // (backreferences, lookaround) and patterns beyond its size bounds; such a
  // pattern fails here as an invalid one would.
  auto regex = regex::PatternRegex::compile(generated.regex, {options.ignore_case});
  if (!regex.ok()) return base::make_error("invalid regular expression: " + regex.message());
  // NOTE: the standard does not foresee a capturing group inside a regexp
  // group (the tokenizer lets "(?<name>...)" through): its captures would
  // shift every later group against the name list. Such a pattern is refused.
  if (regex->group_count() != generated.names.size()) {
    return base::make_error("invalid regular expression: groups inside a group must not capture");
  }
  // 8. Let has regexp groups be false.
  // 9. For each part of part list: if part's type is "regexp", set has regexp
  //    groups to true.
  bool has_regexp_groups = false;
  for (const auto& p : *parts) has_regexp_groups |= p.type == PartType::kRegexp;
  // 7. Let pattern string be the result of running generate a pattern string
  //    given part list and options.
  // 10. Return a new component whose pattern string is pattern string, regular
  //     expression is regular expression, group name list is name list, and
  //     has regexp groups is has regexp groups.
  Component c(generate_pattern_string(*parts, options), std::move(*regex),
              std::move(generated.names), has_regexp_groups);

  // NOTE: the standard allows matching directly against the part list where
  // no custom regexp needs running. Case-sensitive components of fixed text
  // only, or fixed text followed by a bare "*" (".*", which takes anything but
  // a line terminator), are tested without the regex; exec() still runs it
  // for the groups.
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

// RegExpBuiltinExec (https://tc39.es/ecma262/#sec-regexpbuiltinexec) on the
// component's regular expression, then the groups of
// https://urlpattern.spec.whatwg.org/#create-a-component-match-result:
std::optional<Groups> Component::exec(std::string_view input) const {
  auto captures = regex_.exec(input);
  if (!captures) return std::nullopt;
  Groups groups;
  groups.reserve(names_.size());
  // 4.-5. For each index from 1 while below execResult's length: groups[name
  //       list[index - 1]] is execResult[index] (undefined for a group that
  //       took no part: nullopt here).
  for (size_t i = 0; i < names_.size(); ++i) {
    const auto& span = (*captures)[i + 1];
    std::optional<std::string> value;
    if (span) value = std::string(input.substr(span->first, span->second - span->first));
    groups.emplace_back(names_[i], std::move(value));
  }
  return groups;
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
// 1.-2. For each special scheme: if RegExpBuiltinExec(the protocol component's
//       regular expression, scheme) is not null, return true.
// 3. Return false.
bool protocol_component_matches_special_scheme(const Component& protocol) {
  for (const auto& special : kSpecialSchemes) {
    if (protocol.test(special.scheme)) return true;
  }
  return false;
}

}  // namespace vq::url::pattern::detail
