/*
 * Checks base64_encode and base64_decode against fixed vectors, against each other, and on
 * malformed text. The decoder is strict: it demands exact padding, refuses whitespace and the -
 * symbol, and refuses leftover bits that are not zero. An error about a symbol carries the byte in
 * decimal and its offset from zero.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::base {
namespace {

using namespace std::string_literals;

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  // "fo" is 16 bits, cut into 6, 6 and 4; two zero bits fill the last group to give Zm8, and one =
  // completes four symbols. The s suffix keeps embedded zero bytes, at which a plain literal would
  // end.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
      {"\0\0\0\0"s, "AAAAAA=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.message();
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t len = 0; len <= bytes.size(); len += 1) {
    // Takes the last len bytes, so lengths 0 to 256 cover each remainder modulo 3.
    std::string part = bytes.substr(bytes.size() - len);
    auto decoded = base64_decode(base64_encode(part));
    ASSERT_TRUE(decoded.ok()) << len << ": " << decoded.message();
    ASSERT_EQ(*decoded, part) << len;
  }
}

TEST(Base64, DecodeErrorsNameTheFirstFault) {
  struct Case {
    std::string text;
    const char* error;
  };
  // In Zh== the h stands for 33, binary 100001; a single byte needs just its top two bits, so the
  // low 0001 is refused, while g, 100000, passes. Zg==Zg== fails at offset 2, since padding may
  // only end the text.
  const Case cases[] = {
      // Bytes outside the alphabet.
      {"Zm9v!", "Invalid symbol 33, offset 4."},
      {"Zm 9", "Invalid symbol 32, offset 2."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9v-_==", "Invalid symbol 45, offset 4."},
      {"\xC3\xA9QQ", "Invalid symbol 195, offset 0."},
      {"Zm\0v"s, "Invalid symbol 0, offset 2."},
      {"untrusted comment: minisign public key", "Invalid symbol 32, offset 9."},
      // '=' where it cannot be.
      {"=m9v", "Invalid symbol 61, offset 0."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zm9vYg===", "Invalid symbol 61, offset 6."},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      {"Zm9vY=A=", "Invalid symbol 61, offset 5."},
      // A single symbol in the last group.
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      // Missing or extra padding.
      {"Zm8", "Invalid padding"},
      {"Zm9vYg", "Invalid padding"},
      {"Zm9vYg=", "Invalid padding"},
      {"Zm8==", "Invalid symbol 61, offset 3."},
      // Non-zero bits that no byte uses.
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vZh==", "Invalid last symbol 104, offset 5."},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vq::base
