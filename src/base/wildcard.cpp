#include "base/wildcard.h"

namespace vq::base {
namespace {

// Units above the Unicode range stand for bytes that are not valid UTF-8, so
// they only ever equal the same stray byte.
constexpr char32_t kStrayByteBase = 0x110000;

// Decodes one unit at `i` and moves past it: a well-formed UTF-8 code point,
// or a single stray byte.
char32_t next_unit(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  }
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kStrayByteBase + b0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kStrayByteBase + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kStrayByteBase + b0;
  }
  i += len;
  return cp;
}

// A member inside brackets, honouring a backslash escape.
char32_t next_member(std::string_view p, std::size_t& i) {
  if (p[i] == '\\' && i + 1 < p.size()) ++i;
  return next_unit(p, i);
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view p) : pattern_(p) {
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '*') {
      ++i;
      // A run of stars means the same as one and would only add backtracking.
      if (tokens_.empty() || tokens_.back().kind != Kind::kAnyRun) {
        tokens_.push_back({Kind::kAnyRun});
      }
    } else if (c == '?') {
      ++i;
      tokens_.push_back({Kind::kAnyOne});
    } else if (c == '[' && parse_class(p, i)) {
      // parse_class added the token and moved past ']'
    } else if (c == '\\' && i + 1 < p.size()) {
      ++i;
      tokens_.push_back({Kind::kLiteral, next_unit(p, i)});
    } else {
      tokens_.push_back({Kind::kLiteral, next_unit(p, i)});
    }
  }
}

bool WildcardPattern::parse_class(std::string_view p, std::size_t& i) {
  std::size_t j = i + 1;
  CharClass cls;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
    cls.negated = true;
    ++j;
  }
  bool first = true;
  while (true) {
    if (j >= p.size()) return false;  // unclosed: the '[' is literal
    if (p[j] == ']' && !first) {
      ++j;
      break;
    }
    first = false;
    const char32_t low = next_member(p, j);
    char32_t high = low;
    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
      ++j;
      high = next_member(p, j);
    }
    cls.ranges.emplace_back(low, high);  // a reversed range matches nothing
  }
  classes_.push_back(std::move(cls));
  tokens_.push_back({Kind::kClass, 0, classes_.size() - 1});
  i = j;
  return true;
}

bool WildcardPattern::token_matches(const Token& token, char32_t unit) const {
  switch (token.kind) {
    case Kind::kLiteral:
      return token.unit == unit;
    case Kind::kAnyOne:
      return true;
    case Kind::kClass: {
      const CharClass& cls = classes_[token.class_index];
      bool in = false;
      for (const auto& [low, high] : cls.ranges) {
        if (unit >= low && unit <= high) {
          in = true;
          break;
        }
      }
      return in != cls.negated;
    }
    case Kind::kAnyRun:
      break;
  }
  return false;
}

bool WildcardPattern::matches(std::string_view text) const {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t t = 0;               // byte offset in text
  std::size_t k = 0;               // token index
  std::size_t star_token = kNone;  // last '*' seen
  std::size_t star_text = 0;       // where the text stood when it was seen
  // Greedy matching with a single backtrack point: on a mismatch, let the
  // last '*' swallow one more character. Earlier stars never need revisiting.
  while (t < text.size()) {
    if (k < tokens_.size() && tokens_[k].kind == Kind::kAnyRun) {
      star_token = k++;
      star_text = t;
      continue;
    }
    if (k < tokens_.size()) {
      std::size_t next = t;
      if (token_matches(tokens_[k], next_unit(text, next))) {
        ++k;
        t = next;
        continue;
      }
    }
    if (star_token == kNone) return false;
    k = star_token + 1;
    next_unit(text, star_text);
    t = star_text;
  }
  while (k < tokens_.size() && tokens_[k].kind == Kind::kAnyRun) ++k;
  return k == tokens_.size();
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  return WildcardPattern(pattern).matches(text);
}

}  // namespace vq::base
