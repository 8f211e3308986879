/*
 * Checks how resolve_app_url picks between a configured value and the fallback origin it is given.
 * A missing value, or one that is not valid UTF-8, yields the fallback, while a valid UTF-8 value
 * must parse as an absolute URL or the call fails. The last test checks is_valid_utf8 by itself.
 */
#include "app/app_url.h"

#include <gtest/gtest.h>

namespace vq::app {
namespace {

constexpr const char kOrigin[] = "https://velquin.app/";

TEST(AppUrl, UnsetOrInvalidUtf8FallsBackToTheServiceOrigin) {
  // No value at all, then a byte UTF-8 never uses, an overlong '/' and the surrogate U+D800.
  for (std::optional<std::string_view> value :
       {std::optional<std::string_view>(),
        std::optional<std::string_view>("http://localhost:3000/\xff"),
        std::optional<std::string_view>("\xc0\xaf"),
        std::optional<std::string_view>("\xed\xa0\x80")}) {
    auto url = resolve_app_url(value, kOrigin);
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(url->href(), "https://velquin.app/");
  }
}

TEST(AppUrl, ASetValueIsUsedAsItIs) {
  struct Case {
    const char* value;
    const char* href;
  };
  const Case cases[] = {
      {"http://localhost:3000/", "http://localhost:3000/"},
      {"https://localhost:5173/app?x=1", "https://localhost:5173/app?x=1"},
      {"https://caf\xc3\xa9.example/", "https://xn--caf-dma.example/"},
      {"  http://localhost:3000/  ", "http://localhost:3000/"},  // the URL parser trims spaces
  };
  for (const auto& c : cases) {
    auto url = resolve_app_url(c.value, kOrigin);
    ASSERT_TRUE(url.ok()) << c.value << ": " << url.message();
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(AppUrl, EmptyOrRelativeValuesFailWithTheParserMessage) {
  for (const char* value : {"", "velquin", "/relative/path", "http://"}) {
    auto url = resolve_app_url(value, kOrigin);
    ASSERT_FALSE(url.ok()) << value;
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(url.message().rfind("VQ_APP_URL is not an absolute URL (", 0), 0u) << url.message();
  }
  EXPECT_EQ(resolve_app_url("", kOrigin).message(),
            "VQ_APP_URL is not an absolute URL (\"\"): " + url::Url::parse("").message());
}

TEST(AppUrl, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8(""));
  // Sequences of one to four bytes: U+0061, U+00E9, U+20AC and U+1F600.
  EXPECT_TRUE(is_valid_utf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));              // truncated
  EXPECT_FALSE(is_valid_utf8("\xe0\x80\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xed\xbf\xbf"));      // surrogate
}

}  // namespace
}  // namespace vq::app
