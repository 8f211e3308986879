#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::base {
namespace {

TEST(Ascii, CharacterClassesCoverAsciiOnly) {
  struct Case {
    char32_t c;
    bool digit;
    bool alpha;
    int hex;
  };
  const Case cases[] = {
      {'0', true, false, 0},
      {'9', true, false, 9},
      {'/', false, false, -1},  // just below '0'
      {':', false, false, -1},  // just above '9'
      {'a', false, true, 10},
      {'f', false, true, 15},
      {'g', false, true, -1},
      {'A', false, true, 10},
      {'F', false, true, 15},
      {'Z', false, true, -1},
      {'@', false, false, -1},        // just below 'A'
      {'[', false, false, -1},        // just above 'Z'
      {'`', false, false, -1},        // just below 'a'
      {'{', false, false, -1},        // just above 'z'
      {U'\uFF10', false, false, -1},  // FULLWIDTH DIGIT ZERO
      {U'\u00E9', false, false, -1},
      {static_cast<char32_t>(-1), false, false, -1},  // a parser's end of input
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_ascii_digit(c.c), c.digit);
    EXPECT_EQ(is_ascii_alpha(c.c), c.alpha);
    EXPECT_EQ(ascii_hex_value(c.c), c.hex);
  }
  // A byte above 0x7F held in a signed char is no digit or letter either.
  EXPECT_FALSE(is_ascii_digit(static_cast<char>(0xB9)));  // '¹' in Latin-1
  EXPECT_FALSE(is_ascii_alpha(static_cast<char>(0xC1)));
}

TEST(Ascii, HttpTokensAreVisibleAsciiWithoutTheDelimiters) {
  // RFC 9110 5.6.2, said the other way round: any visible US-ASCII
  // character but the delimiters.
  const std::string_view delimiters = "\"(),/:;<=>?@[\\]{}";
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const bool visible = byte > 0x20 && byte < 0x7F;
    const bool expected =
        visible && delimiters.find(static_cast<char>(byte)) == std::string_view::npos;
    EXPECT_EQ(is_http_token_char(static_cast<char32_t>(byte)), expected);
    EXPECT_EQ(is_http_token(std::string(1, static_cast<char>(byte))), expected);
  }
  EXPECT_TRUE(is_http_token("X-Request-Id"));
  EXPECT_TRUE(is_http_token("vnd.api+json"));
  EXPECT_FALSE(is_http_token(""));
  EXPECT_FALSE(is_http_token("text/html"));
  EXPECT_FALSE(is_http_token("bad header"));
  EXPECT_FALSE(is_http_token(std::string_view("nul\0", 4)));
}

TEST(Ascii, LowerCasingAndCaseInsensitiveEquality) {
  EXPECT_EQ(to_ascii_lower("HTTPS://Example.COM/Ä"), "https://example.com/Ä");
  EXPECT_EQ(to_ascii_lower('@'), '@');
  EXPECT_EQ(to_ascii_lower('['), '[');
  EXPECT_EQ(to_ascii_lower(static_cast<char>(0xC4)), static_cast<char>(0xC4));

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"%2E", "%2e", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"abc", "abd", false},
      {"@", "`", false},  // differ by 0x20 but are not letters
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},  // 'Ä' and 'ä': no case mapping outside ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal);
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal);
  }
}

TEST(Ascii, TrimsOnlyTheGivenCharactersAtTheEnds) {
  struct Case {
    std::string_view text;
    std::string_view chars;
    std::string_view start, end, both;
  };
  const Case cases[] = {
      {" \tvalue \r\n", kHttpWhitespace, "value \r\n", " \tvalue", "value"},
      {" \tvalue \r\n", kSpaceOrTab, "value \r\n", " \tvalue \r\n", "value \r\n"},
      {"\v\fkey\v", kAsciiWhitespace, "key\v", "\v\fkey", "key"},
      {"\v\fkey\v", kHttpWhitespace, "\v\fkey\v", "\v\fkey\v", "\v\fkey\v"},
      {"a b", kAsciiWhitespace, "a b", "a b", "a b"},  // inner space stays
      {" \t ", kSpaceOrTab, "", "", ""},
      {"", kAsciiWhitespace, "", "", ""},
      {"\xC2\xA0x", kAsciiWhitespace, "\xC2\xA0x", "\xC2\xA0x", "\xC2\xA0x"},  // NBSP is not ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(trim_start(c.text, c.chars), c.start);
    EXPECT_EQ(trim_end(c.text, c.chars), c.end);
    EXPECT_EQ(trim(c.text, c.chars), c.both);
  }
}

}  // namespace
}  // namespace vq::base
