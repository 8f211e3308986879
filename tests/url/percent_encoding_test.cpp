#include "url/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

using namespace std::string_literals;

TEST(PercentEncoding, VersionSetEncodesControlsPlusAndNonAscii) {
  struct Case {
    std::string input;
    const char* output;
  };
  const Case cases[] = {
      {"1.0.0+build", "1.0.0%2Bbuild"},
      {"1.0.0+5", "1.0.0%2B5"},
      {"1.0.0-rc.1", "1.0.0-rc.1"},
      {"\x01\x1F\x7F", "%01%1F%7F"},
      {"\0"s, "%00"},
      {"\xC3\xA9", "%C3%A9"},
      {" %/?#", " %/?#"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(url::percent_encode(c.input, url::kVersionInUrlEncodeSet), c.output);
}

// The component set must leave exactly what encodeURIComponent leaves.
TEST(PercentEncoding, ComponentSetMatchesEncodeUriComponent) {
  const std::string kept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()";
  for (int b = 0; b < 256; ++b) {
    const bool expect_kept = kept.find(static_cast<char>(b)) != std::string::npos;
    EXPECT_EQ(url::kComponentPercentEncodeSet.contains(static_cast<std::uint8_t>(b)), !expect_kept)
        << b;
  }
  EXPECT_EQ(url::percent_encode("a b&c=d/\xC3\xA9?", url::kComponentPercentEncodeSet),
            "a%20b%26c%3Dd%2F%C3%A9%3F");
}

TEST(PercentEncoding, C0ControlSetKeepsPrintableAscii) {
  EXPECT_EQ(url::percent_encode("a b\x1F\x7E\x7F\x80", url::kC0ControlPercentEncodeSet),
            "a b%1F~%7F%80");
}

TEST(PercentEncoding, EncodeWithAnyPredicate) {
  auto digits = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
  EXPECT_EQ(url::percent_encode_if("a1b2", digits), "a%31b%32");
}

TEST(PercentEncoding, DecodeTurnsValidEscapesIntoBytesAndKeepsTheRest) {
  struct Case {
    const char* input;
    std::string output;
  };
  const Case cases[] = {
      {"1.0.0%2Bbuild", "1.0.0+build"},
      {"%2b%2B", "++"},
      {"%C3%A9", "\xC3\xA9"},
      {"%00", "\0"s},
      {"100%", "100%"},
      {"%2", "%2"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"%4g", "%4g"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::percent_decode(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace vq
