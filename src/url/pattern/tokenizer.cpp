#include "url/pattern/tokenizer.h"

#include <unicode/uchar.h>

#include "regex/utf8.h"

namespace vq::url::pattern::detail {

using regex::detail::decode_utf8;

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
// 1. If first is true, return whether code point is in ECMAScript's
//    IdentifierStart (https://tc39.es/ecma262/#prod-IdentifierStartChar:
//    ID_Start, $ or _).
// 2. Otherwise, return whether it is in IdentifierPart
//    (https://tc39.es/ecma262/#prod-IdentifierPartChar: ID_Continue, $, ZWNJ
//    or ZWJ; _ is in ID_Continue).
bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  auto cp = static_cast<UChar32>(c);
  if (first) return u_hasBinaryProperty(cp, UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE);
}

namespace {

// https://urlpattern.spec.whatwg.org/#tokenizer
// NOTE: index, next index and token indexes are byte offsets into the UTF-8
// input, not code point offsets; "get the next code point" advances by the
// code point's length in bytes. Every substring the standard takes is between
// two code point boundaries, so the same text comes out. The input's length
// in bytes plays the part of its code point length: each comparison with
// "length - 1" below is made while the pointer is on a one-byte code point
// (\ or (), where the two agree.
class Tokenizer {
 public:
  // https://urlpattern.spec.whatwg.org/#tokenize
  // 1.-3. A new tokenizer with input and policy.
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // https://urlpattern.spec.whatwg.org/#tokenize, steps 4-6.
  base::Result<std::vector<Token>> run() {
    // 4. While tokenizer's index is less than the input's length:
    while (index_ < input_.size()) {
      // 4.1. Seek and get the next code point at tokenizer's index.
      seek_and_get_next(index_);
      // 4.2. *: add an "asterisk" token.
      if (cp_ == '*') {
        add_default(TokenType::kAsterisk);
      } else if (cp_ == '+' || cp_ == '?') {
        // 4.3. + or ?: add an "other-modifier" token.
        add_default(TokenType::kOtherModifier);
      } else if (cp_ == '\\') {
        // 4.4. '\\':
        // 4.4.1. If it is the last code point, process a tokenizing error
        //        (next index, index) and continue.
        if (next_index_ >= input_.size()) {
          if (!error(next_index_, index_)) break;
          continue;
        }
        // 4.4.2. Let escaped index be tokenizer's next index.
        size_t escaped_index = next_index_;
        // 4.4.3. Get the next code point.
        get_next();
        // 4.4.4. Add an "escaped-char" token (next index, escaped index).
        add(TokenType::kEscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
      } else if (cp_ == '{') {
        // 4.5. {: add an "open" token.
        add_default(TokenType::kOpen);
      } else if (cp_ == '}') {
        // 4.6. }: add a "close" token.
        add_default(TokenType::kClose);
      } else if (cp_ == ':') {
        // 4.7. ':': a name.
        if (!name()) break;
      } else if (cp_ == '(') {
        // 4.8. '(': a regexp.
        if (!regexp()) break;
      } else {
        // 4.9. Otherwise, add a "char" token.
        add_default(TokenType::kChar);
      }
    }
    if (failed_) return base::make_error(error_text_);
    // 5. Add an "end" token (index, index).
    add(TokenType::kEnd, index_, index_, 0);
    // 6. Return tokenizer's token list.
    return std::move(tokens_);
  }

 private:
  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_next(size_t index) {
    next_index_ = index;
    get_next();
  }
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_next() { next_index_ += decode_utf8(input_, next_index_, cp_); }

  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    Token t;
    t.type = type;
    t.index = index_;
    t.value = std::string(input_.substr(value_position, value_length));
    tokens_.push_back(std::move(t));
    index_ = next_position;
  }
  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
  void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  // 1. If tokenizer's policy is "strict", then throw a TypeError.
  // 2.-3. Otherwise, add an "invalid-char" token (next position, value
  //       position).
  // Returns false when tokenizing must stop (strict policy).
  bool error(size_t next_position, size_t value_position, const char* text = "invalid pattern") {
    if (policy_ == TokenizePolicy::kStrict) {
      failed_ = true;
      error_text_ = text;
      return false;
    }
    add(TokenType::kInvalidChar, next_position, value_position, next_position - value_position);
    return true;
  }

  // https://urlpattern.spec.whatwg.org/#tokenize, step 4.7 (':').
  bool name() {
    // 4.7.1. Let name position be tokenizer's next index.
    size_t name_position = next_index_;
    // 4.7.2. Let name start be name position.
    size_t name_start = name_position;
    // 4.7.3. While name position is less than the input's length: seek and
    //        get the next code point at name position; stop at one that is not
    //        a valid name code point (first is name position == name start);
    //        otherwise set name position to tokenizer's next index.
    while (name_position < input_.size()) {
      seek_and_get_next(name_position);
      if (!is_valid_name_code_point(cp_, name_position == name_start)) break;
      name_position = next_index_;
    }
    // 4.7.4. If name position is less than or equal to name start, process a
    //        tokenizing error (name start, index) and continue.
    if (name_position <= name_start) return error(name_start, index_, "missing group name");
    // 4.7.5. Add a "name" token (name position, name start).
    add(TokenType::kName, name_position, name_start, name_position - name_start);
    return true;
  }

  // https://urlpattern.spec.whatwg.org/#tokenize, step 4.8 ('(').
  // `bad` stands for the error flag; every error in the loop is processed with
  // (regexp start, index) after it.
  bool regexp() {
    // 4.8.1. Let depth be 1.
    int depth = 1;
    // 4.8.2. Let regexp position be tokenizer's next index.
    size_t position = next_index_;
    // 4.8.3. Let regexp start be regexp position.
    size_t start = position;
    // 4.8.4. Let error be false.
    bool bad = false;
    // 4.8.5. While regexp position is less than the input's length:
    while (position < input_.size()) {
      // 4.8.5.1. Seek and get the next code point at regexp position.
      seek_and_get_next(position);
      // 4.8.5.2. If the code point is not ASCII: error; break.
      if (cp_ >= 0x80) {
        bad = true;
        break;
      }
      // 4.8.5.3. If regexp position equals regexp start and the code point is
      //          ?: error; break.
      if (position == start && cp_ == '?') {
        bad = true;
        break;
      }
      // 4.8.5.4. If the code point is \:
      if (cp_ == '\\') {
        // 4.8.5.4.1. If regexp position is the input's last: error; break.
        if (position == input_.size() - 1) {
          bad = true;
          break;
        }
        // 4.8.5.4.2. Get the next code point.
        get_next();
        // 4.8.5.4.3. If it is not ASCII: error; break.
        if (cp_ >= 0x80) {
          bad = true;
          break;
        }
        // 4.8.5.4.4. Set regexp position to tokenizer's next index.
        position = next_index_;
        // 4.8.5.4.5. Continue.
        continue;
      }
      // 4.8.5.5. If the code point is ): decrement depth; if depth is 0, set
      //          regexp position to tokenizer's next index and break.
      if (cp_ == ')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (cp_ == '(') {
        // 4.8.5.6. Otherwise if the code point is (:
        // 4.8.5.6.1. Increment depth by 1.
        ++depth;
        // 4.8.5.6.2. If regexp position is the input's last: error; break.
        if (position == input_.size() - 1) {
          bad = true;
          break;
        }
        // 4.8.5.6.3. Let temporary position be tokenizer's next index.
        size_t temporary_position = next_index_;
        // 4.8.5.6.4. Get the next code point.
        get_next();
        // 4.8.5.6.5. If it is not ?: error; break.
        if (cp_ != '?') {
          bad = true;
          break;
        }
        // 4.8.5.6.6. Set tokenizer's next index to temporary position.
        next_index_ = temporary_position;
      }
      // 4.8.5.7. Set regexp position to tokenizer's next index.
      position = next_index_;
    }
    // 4.8.6. If error is true, continue.
    if (bad) return error(start, index_, "invalid regular expression group");
    // 4.8.7. If depth is not zero, process a tokenizing error (regexp start,
    //        index) and continue.
    if (depth != 0) return error(start, index_, "unterminated regular expression group");
    // 4.8.8. Let regexp length be regexp position - regexp start - 1.
    size_t length = position - start - 1;
    // 4.8.9. If regexp length is zero, process a tokenizing error (regexp
    //        start, index) and continue.
    if (length == 0) return error(start, index_, "empty regular expression group");
    // 4.8.10. Add a "regexp" token (regexp position, regexp start, regexp
    //         length).
    add(TokenType::kRegexp, position, start, length);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  size_t index_ = 0;
  size_t next_index_ = 0;
  char32_t cp_ = 0;
  bool failed_ = false;
  std::string error_text_;
};

}  // namespace

base::Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace vq::url::pattern::detail
