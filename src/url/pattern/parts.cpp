#include "url/pattern/parts.h"

#include <optional>

#include "base/ascii.h"
#include "regex/utf8.h"
#include "url/pattern/tokenizer.h"

namespace vq::url::pattern::detail {

using regex::detail::decode_utf8;

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
// Each of . + * ? ^ $ { } ( ) [ ] | / \ gets a '\' before it.
// NOTE: the standard asserts an ASCII input; bytes of other code points are
// copied as they are, which the regex reads back as the same code points.
std::string escape_regexp_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
// Each of + * ? : { } ( ) \ gets a '\' before it.
// NOTE: as above, bytes of non-ASCII code points are copied as they are.
std::string escape_pattern_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
// 1.-4. "[^", the escaped delimiter code point, "]+?".
std::string segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

namespace {

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
const char* modifier_string(PartModifier m) {
  switch (m) {
    case PartModifier::kZeroOrMore:
      return "*";
    case PartModifier::kOptional:
      return "?";
    case PartModifier::kOneOrMore:
      return "+";
    case PartModifier::kNone:
      return "";
  }
  return "";
}

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  // https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
  // 1. A new pattern parser with the encoding callback and the segment
  //    wildcard regexp of options.
  // 2. Its token list is the result of tokenizing input, "strict" (done by
  //    parse_pattern_string).
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  // https://urlpattern.spec.whatwg.org/#parse-a-pattern-string, steps 3-4.
  // A TypeError the standard throws (from the encoding callback, a duplicate
  // name or a missing required token) is an error result here.
  base::Result<std::vector<Part>> run() {
    // 3. While parser's index is less than its token list's size:
    while (index_ < tokens_.size()) {
      // 3.1. Let char token be the result of trying to consume a "char" token.
      const Token* char_token = try_consume(TokenType::kChar);
      // 3.2. Let name token be the result of trying to consume a "name" token.
      const Token* name_token = try_consume(TokenType::kName);
      // 3.3. Let regexp or wildcard token be the result of trying to consume a
      //      regexp or wildcard token given name token.
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      // 3.4. If name token or regexp or wildcard token is not null:
      if (name_token || regexp_or_wildcard) {
        // 3.4.1.-3.4.2. Let prefix be char token's value, or the empty string.
        std::string prefix = char_token ? char_token->value : "";
        // 3.4.3. If prefix is not the empty string and not options's prefix
        //        code point: append prefix to the pending fixed value and set
        //        prefix to the empty string.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        // 3.4.4. Maybe add a part from the pending fixed value.
        if (!maybe_add_part_from_pending()) return error();
        // 3.4.5. Let modifier token be the result of trying to consume a
        //        modifier token.
        const Token* modifier = try_consume_modifier();
        // 3.4.6. Add a part (prefix, name token, regexp or wildcard token, the
        //        empty string, modifier token).
        if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier)) return error();
        // 3.4.7. Continue.
        continue;
      }
      // 3.5. Let fixed token be char token.
      // 3.6. If fixed token is null, try to consume an "escaped-char" token.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      // 3.7. If fixed token is not null: append its value to the pending fixed
      //      value and continue.
      if (fixed) {
        pending_fixed_value_ += fixed->value;
        continue;
      }
      // 3.8. Let open token be the result of trying to consume an "open" token.
      // 3.9. If open token is not null:
      if (try_consume(TokenType::kOpen)) {
        // 3.9.1. Let prefix be the result of consuming text.
        std::string prefix = consume_text();
        // 3.9.2. Set name token to the result of trying to consume a "name"
        //        token.
        name_token = try_consume(TokenType::kName);
        // 3.9.3. Set regexp or wildcard token to the result of trying to
        //        consume a regexp or wildcard token given name token.
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        // 3.9.4. Let suffix be the result of consuming text.
        std::string suffix = consume_text();
        // 3.9.5. Consume a required "close" token.
        if (!try_consume(TokenType::kClose)) return base::make_error("unbalanced '{' in pattern");
        // 3.9.6. Set modifier token to the result of trying to consume a
        //        modifier token.
        const Token* modifier = try_consume_modifier();
        // 3.9.7. Add a part (prefix, name token, regexp or wildcard token,
        //        suffix, modifier token).
        if (!add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier)) return error();
        // 3.9.8. Continue.
        continue;
      }
      // 3.10. Maybe add a part from the pending fixed value.
      if (!maybe_add_part_from_pending()) return error();
      // 3.11. Consume a required "end" token.
      if (!try_consume(TokenType::kEnd)) return base::make_error("unexpected token in pattern");
    }
    // 4. Return parser's part list.
    return std::move(parts_);
  }

 private:
  base::Error error() const { return base::make_error(error_); }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  // An "other-modifier" token, else an "asterisk" token.
  const Token* try_consume_modifier() {
    const Token* t = try_consume(TokenType::kOtherModifier);
    return t ? t : try_consume(TokenType::kAsterisk);
  }
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  // 1. Let token be the result of trying to consume a "regexp" token.
  // 2. If name token is null and token is null, try to consume an "asterisk"
  //    token.
  // 3. Return token.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::kRegexp);
    if (!name_token && !t) t = try_consume(TokenType::kAsterisk);
    return t;
  }
  // https://urlpattern.spec.whatwg.org/#consume-text
  // The values of the "char" and "escaped-char" tokens that follow, joined.
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* t = try_consume(TokenType::kChar);
      if (!t) t = try_consume(TokenType::kEscapedChar);
      if (!t) break;
      result += t->value;
    }
    return result;
  }

  std::optional<std::string> encode(std::string_view text) {
    auto r = encode_(text);
    if (!r.ok()) {
      error_ = r.message();
      return std::nullopt;
    }
    return std::move(*r);
  }

  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  bool maybe_add_part_from_pending() {
    // 1. If parser's pending fixed value is the empty string, then return.
    if (pending_fixed_value_.empty()) return true;
    // 2. Let encoded value be the result of running parser's encoding callback
    //    given parser's pending fixed value.
    auto encoded = encode(pending_fixed_value_);
    if (!encoded) return false;
    // 3. Set parser's pending fixed value to the empty string.
    pending_fixed_value_.clear();
    // 4.-5. Append a "fixed-text" part with encoded value and modifier "none".
    Part p;
    p.type = PartType::kFixedText;
    p.value = std::move(*encoded);
    parts_.push_back(std::move(p));
    return true;
  }

  // https://urlpattern.spec.whatwg.org/#add-a-part
  bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::string& suffix, const Token* modifier_token) {
    // 1. Let modifier be "none".
    PartModifier modifier = PartModifier::kNone;
    // 2. If modifier token is not null: "?" is "optional", "*" is
    //    "zero-or-more", "+" is "one-or-more".
    if (modifier_token) {
      if (modifier_token->value == "?") {
        modifier = PartModifier::kOptional;
      } else if (modifier_token->value == "*") {
        modifier = PartModifier::kZeroOrMore;
      } else if (modifier_token->value == "+") {
        modifier = PartModifier::kOneOrMore;
      }
    }
    // 3. If name token and regexp or wildcard token are null and modifier is
    //    "none": append prefix to the pending fixed value and return.
    if (!name_token && !regexp_or_wildcard && modifier == PartModifier::kNone) {
      pending_fixed_value_ += prefix;
      return true;
    }
    // 4. Maybe add a part from the pending fixed value.
    if (!maybe_add_part_from_pending()) return false;
    // 5. If name token and regexp or wildcard token are null:
    if (!name_token && !regexp_or_wildcard) {
      // 5.1. Assert: suffix is the empty string.
      // 5.2. If prefix is the empty string, then return.
      if (prefix.empty()) return true;
      // 5.3. Let encoded value be the result of running the encoding callback
      //      given prefix.
      auto encoded = encode(prefix);
      if (!encoded) return false;
      // 5.4.-5.6. Append a "fixed-text" part with encoded value and modifier;
      //           return.
      Part p;
      p.type = PartType::kFixedText;
      p.value = std::move(*encoded);
      p.modifier = modifier;
      parts_.push_back(std::move(p));
      return true;
    }
    // 6. Let regexp value be the empty string.
    std::string regexp_value;
    // 7. If regexp or wildcard token is null, set regexp value to the segment
    //    wildcard regexp.
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      // 8. Otherwise if its type is "asterisk", set regexp value to the full
      //    wildcard regexp value.
      regexp_value = kFullWildcardRegexp;
    } else {
      // 9. Otherwise set regexp value to the token's value.
      regexp_value = regexp_or_wildcard->value;
    }
    // 10. Let type be "regexp".
    PartType type = PartType::kRegexp;
    // 11. If regexp value is the segment wildcard regexp: type is
    //     "segment-wildcard" and regexp value the empty string.
    if (regexp_value == segment_wildcard_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      // 12. Otherwise if regexp value is the full wildcard regexp value: type
      //     is "full-wildcard" and regexp value the empty string.
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    // 13. Let name be the empty string.
    std::string name;
    // 14. If name token is not null, set name to its value.
    if (name_token) {
      name = name_token->value;
    } else {
      // 15. Otherwise set name to parser's next numeric name, serialized, and
      //     increment the next numeric name.
      name = std::to_string(next_numeric_name_++);
    }
    // 16. If name is a duplicate name, throw a TypeError.
    // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
    for (const auto& p : parts_) {
      if (p.name == name) {
        error_ = "duplicate group name in pattern";
        return false;
      }
    }
    // 17. Let encoded prefix be the result of running the encoding callback
    //     given prefix.
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return false;
    // 18. Let encoded suffix be the result of running the encoding callback
    //     given suffix.
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return false;
    // 19.-20. Append a part with type, regexp value, modifier, name, encoded
    //         prefix and encoded suffix.
    Part p;
    p.type = type;
    p.value = std::move(regexp_value);
    p.modifier = modifier;
    p.name = std::move(name);
    p.prefix = std::move(*encoded_prefix);
    p.suffix = std::move(*encoded_suffix);
    parts_.push_back(std::move(p));
    return true;
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  size_t index_ = 0;
  size_t next_numeric_name_ = 0;
  std::string error_;
};

}  // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
base::Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                     const PatternOptions& options,
                                                     const EncodingCallback& encode) {
  // 2. Set parser's token list to the result of running tokenize given input
  //    and "strict".
  auto tokens = tokenize(input, TokenizePolicy::kStrict);
  if (!tokens.ok()) return tokens.error();
  return PatternParser(std::move(*tokens), options, encode).run();
}

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts,
                                       const PatternOptions& options) {
  RegexAndNames out;
  std::string& r = out.regex;
  // 1. Let result be "^".
  // 2. Let name list be a new list.
  r = "^";
  const std::string segment = segment_wildcard_regexp(options);
  // 3. For each part of part list:
  for (const auto& part : parts) {
    // 3.1. If part's type is "fixed-text": append its escaped value, wrapped
    //      as "(?:" value ")" and the modifier unless the modifier is "none";
    //      continue.
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        r += escape_regexp_string(part.value);
      } else {
        r += "(?:" + escape_regexp_string(part.value) + ")" + modifier_string(part.modifier);
      }
      continue;
    }
    // 3.2. Assert: part's name is not the empty string.
    // 3.3. Append part's name to name list.
    out.names.push_back(part.name);
    // 3.4. Let regexp value be part's value.
    std::string value = part.value;
    // 3.5. If part's type is "segment-wildcard", set regexp value to the
    //      segment wildcard regexp of options.
    if (part.type == PartType::kSegmentWildcard) {
      value = segment;
    } else if (part.type == PartType::kFullWildcard) {
      // 3.6. Otherwise if part's type is "full-wildcard", set regexp value to
      //      the full wildcard regexp value.
      value = kFullWildcardRegexp;
    }
    const bool single =
        part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional;
    // 3.7. If part's prefix and suffix are the empty string: "(" regexp value
    //      ")" modifier for "none" and "optional", "((?:" regexp value ")"
    //      modifier ")" otherwise; continue.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        r += "(" + value + ")" + modifier_string(part.modifier);
      } else {
        r += "((?:" + value + ")" + modifier_string(part.modifier) + ")";
      }
      continue;
    }
    // 3.8. Let escaped prefix be the result of escaping part's prefix.
    // 3.9. Let escaped suffix be the result of escaping part's suffix.
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    // 3.10. If part's modifier is "none" or "optional": "(?:" escaped prefix
    //       "(" regexp value ")" escaped suffix ")" modifier; continue.
    if (single) {
      r += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier_string(part.modifier);
      continue;
    }
    // 3.11.-3.24. (Modifier "zero-or-more" or "one-or-more", with a prefix or
    //             suffix.) "(?:" escaped prefix "((?:" regexp value ")(?:"
    //             escaped suffix escaped prefix "(?:" regexp value "))*)"
    //             escaped suffix ")".
    r += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
         suffix + ")";
    // 3.25. If part's modifier is "zero-or-more" then append "?".
    if (part.modifier == PartModifier::kZeroOrMore) r += "?";
  }
  // 4. Append "$" to the end of result.
  r += "$";
  // 5. Return (result, name list).
  return out;
}

namespace {

char32_t first_code_point(std::string_view s) {
  char32_t cp = 0;
  if (!s.empty()) decode_utf8(s, 0, cp);
  return cp;
}

char32_t last_code_point(std::string_view s) {
  char32_t cp = 0;
  if (s.empty()) return cp;
  size_t len = regex::detail::previous_utf8_length(s, s.size());
  decode_utf8(s, s.size() - len, cp);
  return cp;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  // 1. Let result be the empty string.
  std::string result;
  // With no prefix code point no code point can equal it (step 3.8).
  const char32_t prefix_cp = options.prefix.empty() ? 0xFFFFFFFF : first_code_point(options.prefix);
  // 2.-3. For each index of part list:
  for (size_t i = 0; i < parts.size(); ++i) {
    // 3.1. Let part be part list[index].
    const Part& part = parts[i];
    // 3.2. Let previous part be part list[index - 1], or null.
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    // 3.3. Let next part be part list[index + 1], or null.
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    // 3.4. If part's type is "fixed-text": the escaped value, as "{" value "}"
    //      and the modifier unless the modifier is "none"; continue.
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
      continue;
    }
    // 3.5. Let custom name be true if part's name[0] is not an ASCII digit.
    const bool custom_name = !part.name.empty() && !base::is_ascii_digit(part.name[0]);
    // 3.6. Let needs grouping be true if part's suffix is not the empty
    //      string, or part's prefix is neither empty nor options's prefix code
    //      point.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // 3.7. If needs grouping is false, custom name is true, part's type is
    //      "segment-wildcard", part's modifier is "none", and next part is not
    //      null with an empty prefix and suffix:
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next && next->prefix.empty() &&
        next->suffix.empty()) {
      // 3.7.1. If next part's type is "fixed-text": needs grouping is whether
      //        its value's first code point is a valid name code point (first
      //        false).
      if (next->type == PartType::kFixedText) {
        needs_grouping =
            !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        // 3.7.2. Otherwise: needs grouping is whether next part's name[0] is
        //        an ASCII digit.
        needs_grouping = !next->name.empty() && base::is_ascii_digit(next->name[0]);
      }
    }
    // 3.8. If needs grouping is false, part's prefix is the empty string,
    //      previous part is not null, its type is "fixed-text" and its value's
    //      last code point is options's prefix code point: needs grouping is
    //      true.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        last_code_point(previous->value) == prefix_cp) {
      needs_grouping = true;
    }
    // 3.9. Assert: part's name is not the empty string or null.
    // 3.10. If needs grouping is true, then append "{" to the end of result.
    if (needs_grouping) result += "{";
    // 3.11. Append the escaped prefix.
    result += escape_pattern_string(part.prefix);
    // 3.12. If custom name is true: append ":" and part's name.
    if (custom_name) result += ":" + part.name;
    // 3.13. If part's type is "regexp": "(" part's value ")".
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      // 3.14. Otherwise if part's type is "segment-wildcard" and custom name
      //       is false: "(" the segment wildcard regexp ")".
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::kFullWildcard) {
      // 3.15. Otherwise if part's type is "full-wildcard":
      // 3.15.1. If custom name is false and previous part is null, or its
      //         type is "fixed-text", or its modifier is not "none", or needs
      //         grouping is true, or part's prefix is not empty: "*".
      if (!custom_name &&
          (!previous || previous->type == PartType::kFixedText ||
           previous->modifier != PartModifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        // 3.15.2. Otherwise: "(" the full wildcard regexp value ")".
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    // 3.16. If part's type is "segment-wildcard", custom name is true, part's
    //       suffix is not empty and its first code point is a valid name code
    //       point (first false): append '\'.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    // 3.17. Append the escaped suffix.
    result += escape_pattern_string(part.suffix);
    // 3.18. If needs grouping is true, then append "}" to the end of result.
    if (needs_grouping) result += "}";
    // 3.19. Append the modifier, converted to a string.
    result += modifier_string(part.modifier);
  }
  // 4. Return result.
  return result;
}

}  // namespace vq::url::pattern::detail
