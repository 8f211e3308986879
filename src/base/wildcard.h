#pragma once
// Shell-style wildcard patterns matched against a whole text, case-sensitively:
//
//   *       any run of characters, '/' and ':' included, possibly empty
//   ?       exactly one character
//   [abc]   one character of the list; ranges as in [a-z0-9]; [!…] or [^…]
//           negates; a ']' right after '[' (or after the negation mark) and a
//           '-' first or last are literal
//   \c      the character c itself (also inside brackets)
//
// Characters are UTF-8 code points; a byte that is not part of valid UTF-8
// counts as one character and matches only itself. A '[' without a closing
// ']' and a trailing lone '\' stand for themselves, so every pattern is valid.
// Matching takes at most time proportional to pattern length times text
// length and no recursion.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::base {

class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern);

  // Allocates nothing.
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

  // Same source text.
  friend bool operator==(const WildcardPattern& a, const WildcardPattern& b) {
    return a.pattern_ == b.pattern_;
  }

 private:
  enum class Kind { kLiteral, kAnyOne, kAnyRun, kClass };
  struct Token {
    Kind kind;
    char32_t unit = 0;            // kLiteral
    std::size_t class_index = 0;  // kClass
  };
  struct CharClass {
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
  };

  bool token_matches(const Token& token, char32_t unit) const;
  bool parse_class(std::string_view p, std::size_t& i);

  std::string pattern_;
  std::vector<Token> tokens_;
  std::vector<CharClass> classes_;
};

// One-off convenience; compile a WildcardPattern to match many texts.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace vq::base
