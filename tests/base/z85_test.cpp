/*
 * Holds the Z85 codec to fixed vectors in both directions, to a 16-byte round trip, and to the
 * exact message for bad input.
 */
#include "base/z85.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::base {
namespace {

using namespace std::string_literals;

TEST(Z85, EncodesAndDecodesKnownVectors) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  // The zero vector has the s suffix because a plain literal converted to std::string ends at its
  // first NUL and would be empty.
  const Case cases[] = {
      {"", ""},
      {"\x86\x4F\xD2\x6F\xB5\x59\xF7\x5B", "HelloWorld"},  // ZeroMQ RFC 32
      {"\0\0\0\0"s, "00000"},
      {"\xFF\xFF\xFF\xFF", "%nSc0"},
  };
  for (const auto& c : cases) {
    auto encoded = z85_encode(c.bytes);
    ASSERT_TRUE(encoded.ok()) << encoded.message();
    EXPECT_EQ(*encoded, c.text);
    auto decoded = z85_decode(c.text);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Z85, SixteenBytesGiveTwentyCharactersAndRoundTrip) {
  std::string bytes;
  // Gives 3, 20, 37 and so on; the last, 15 * 17 + 3 = 258, wraps to 2.
  for (int i = 0; i < 16; ++i) bytes += static_cast<char>(i * 17 + 3);
  auto encoded = z85_encode(bytes);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(encoded->size(), 20u);
  EXPECT_EQ(*z85_decode(*encoded), bytes);
}

TEST(Z85, RejectsBadInput) {
  EXPECT_EQ(z85_encode("abc").message(), "Z85 input length 3 is not a multiple of 4 bytes");
  EXPECT_EQ(z85_decode("Hell").message(), "Z85 text length 4 is not a multiple of 5 characters");
  EXPECT_EQ(z85_decode("Hello Worl").message(), "invalid Z85 character 32 at offset 5");
  EXPECT_EQ(z85_decode("Hell\"").message(), "invalid Z85 character 34 at offset 4");
  // One above 2^32 - 1.
  EXPECT_EQ(z85_decode("00000%nSc1").message(), "Z85 group at offset 5 exceeds 32 bits");
  // # is the highest digit, 84, so this is 85^5 - 1 = 4437053124, above 4294967295.
  EXPECT_FALSE(z85_decode("#####").ok());
}

}  // namespace
}  // namespace vq::base
