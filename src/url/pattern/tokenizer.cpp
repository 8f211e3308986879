#include "url/pattern/tokenizer.h"

#include <unicode/uchar.h>

#include "regex/utf8.h"

namespace vq::url::pattern::detail {

using regex::detail::decode_utf8;

bool is_valid_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  auto cp = static_cast<UChar32>(c);
  if (first) return u_hasBinaryProperty(cp, UCHAR_ID_START);
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE);
}

namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  base::Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get_next(index_);
      if (cp_ == '*') {
        add_default(TokenType::kAsterisk);
      } else if (cp_ == '+' || cp_ == '?') {
        add_default(TokenType::kOtherModifier);
      } else if (cp_ == '\\') {
        if (next_index_ >= input_.size()) {
          if (!error(next_index_, index_)) break;
          continue;
        }
        size_t escaped_index = next_index_;
        get_next();
        add(TokenType::kEscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
      } else if (cp_ == '{') {
        add_default(TokenType::kOpen);
      } else if (cp_ == '}') {
        add_default(TokenType::kClose);
      } else if (cp_ == ':') {
        if (!name()) break;
      } else if (cp_ == '(') {
        if (!regexp()) break;
      } else {
        add_default(TokenType::kChar);
      }
    }
    if (failed_) return base::make_error(error_text_);
    add(TokenType::kEnd, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  void seek_and_get_next(size_t index) {
    next_index_ = index;
    get_next();
  }
  void get_next() { next_index_ += decode_utf8(input_, next_index_, cp_); }

  void add(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    Token t;
    t.type = type;
    t.index = index_;
    t.value = std::string(input_.substr(value_position, value_length));
    tokens_.push_back(std::move(t));
    index_ = next_position;
  }
  void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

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

  bool name() {
    size_t name_position = next_index_;
    size_t name_start = name_position;
    while (name_position < input_.size()) {
      seek_and_get_next(name_position);
      if (!is_valid_name_code_point(cp_, name_position == name_start)) break;
      name_position = next_index_;
    }
    if (name_position <= name_start) return error(name_start, index_, "missing group name");
    add(TokenType::kName, name_position, name_start, name_position - name_start);
    return true;
  }

  bool regexp() {
    int depth = 1;
    size_t position = next_index_;
    size_t start = position;
    bool bad = false;
    while (position < input_.size()) {
      seek_and_get_next(position);
      if (cp_ >= 0x80) {
        bad = true;
        break;
      }
      if (position == start && cp_ == '?') {
        bad = true;
        break;
      }
      if (cp_ == '\\') {
        if (position == input_.size() - 1) {
          bad = true;
          break;
        }
        get_next();
        if (cp_ >= 0x80) {
          bad = true;
          break;
        }
        position = next_index_;
        continue;
      }
      if (cp_ == ')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (cp_ == '(') {
        ++depth;
        if (position == input_.size() - 1) {
          bad = true;
          break;
        }
        size_t temporary_position = next_index_;
        get_next();
        if (cp_ != '?') {
          bad = true;
          break;
        }
        next_index_ = temporary_position;
      }
      position = next_index_;
    }
    if (bad) return error(start, index_, "invalid regular expression group");
    if (depth != 0) return error(start, index_, "unterminated regular expression group");
    size_t length = position - start - 1;
    if (length == 0) return error(start, index_, "empty regular expression group");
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
