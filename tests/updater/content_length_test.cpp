/*
 * Compares header texts with the number, or the empty optional, that the length parser returns,
 * and a few status codes with their text; each check is an independent call.
 */
#include "updater/content_length.h"

#include <gtest/gtest.h>

#include "updater/http_status.h"

namespace vq::updater {
namespace {

TEST(ContentLength, CountsOnlyPlainDecimalNumbers) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> expected;
  };
  // One leading plus is allowed, white space is not trimmed, and the limit is 2^64-1. The \x7f
  // literal is split because the hex escape would otherwise take in the digit 1 after it.
  const Case cases[] = {
      {"1024", 1024},
      {"+1024", 1024},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // overflow
      {"1e3", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 12", std::nullopt},
      {"12\t", std::nullopt},
      {"1,2", std::nullopt},
      {"\x7f"
       "1",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_content_length(c.value), c.expected) << '"' << c.value << '"';
  }
}

TEST(StatusText, NamesTheReasonPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(304), "304 Not Modified");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  // A code without a registered phrase still yields text, with a placeholder after the number.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace vq::updater
