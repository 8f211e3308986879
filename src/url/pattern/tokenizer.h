#pragma once
// URL Pattern tokenizer: splits a pattern string into tokens. The strict
// policy fails on a malformed construct; the lenient policy (used by the
// constructor-string parser) turns it into an invalid-char token.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::url::pattern::detail {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType {
  kOpen,    // {
  kClose,   // }
  kRegexp,  // (...)
  kName,    // :name
  kChar,
  kEscapedChar,    // \x
  kOtherModifier,  // ? or +
  kAsterisk,       // *
  kEnd,
  kInvalidChar,
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { kStrict, kLenient };

// https://urlpattern.spec.whatwg.org/#token
struct Token {
  TokenType type = TokenType::kEnd;
  size_t index = 0;   // byte offset of the token in the input
  std::string value;  // name, regexp body, escaped or plain character
};

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
// Code points that may start or continue a group name (IdentifierStart and
// IdentifierPart).
bool is_valid_name_code_point(char32_t c, bool first);

// https://urlpattern.spec.whatwg.org/#tokenize
base::Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

}  // namespace vq::url::pattern::detail
