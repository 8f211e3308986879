#pragma once
// ASCII character classes, case mapping and trimming for protocol texts
// (URLs, HTTP headers, version strings, configuration lines). Unlike
// <cctype>, nothing here depends on the C locale, and a byte outside ASCII is
// never a digit, a letter or white space.
//
// The character tests take char32_t so that one function serves bytes
// (`char`, also when negative), code points and the parsers' `int` with -1
// for the end of input: all of those outside ASCII are simply not in the
// class.

#include <string>
#include <string_view>

namespace vq::base {

constexpr bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

constexpr bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_ascii_upper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int ascii_hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

constexpr char to_ascii_lower(char c) {
  return is_ascii_upper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}

// RFC 9110's tchar, what an HTTP token (a header name, a media type's type
// and subtype) is made of: letters, digits and !#$%&'*+-.^_`|~.
constexpr bool is_http_token_char(char32_t c) {
  if (is_ascii_digit(c) || is_ascii_alpha(c)) return true;
  return c < 0x80 && c != 0 &&
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr bool is_http_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_http_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

inline std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

// Equal but for the case of ASCII letters.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

// Sets of white space for the trimming functions below.
inline constexpr std::string_view kSpaceOrTab = " \t";
// What HTTP (Fetch) calls whitespace.
inline constexpr std::string_view kHttpWhitespace = " \t\n\r";
// What std::isspace accepts in the C locale: HTTP's, vertical tab and form
// feed.
inline constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";

// `text` without the characters of `chars` at its start, end or both.
constexpr std::string_view trim_start(std::string_view text, std::string_view chars) {
  std::size_t first = text.find_first_not_of(chars);
  return text.substr(first == std::string_view::npos ? text.size() : first);
}

constexpr std::string_view trim_end(std::string_view text, std::string_view chars) {
  std::size_t last = text.find_last_not_of(chars);
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

constexpr std::string_view trim(std::string_view text, std::string_view chars) {
  return trim_end(trim_start(text, chars), chars);
}

}  // namespace vq::base
