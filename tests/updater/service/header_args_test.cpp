// The `headers` argument: [name, value] pairs, read with the argument
// reader's texts; a download keeps every value of a repeated name.

#include "updater/service/header_args.h"

#include <gtest/gtest.h>

namespace vq::updater {
namespace {

TEST(HeaderArgs, PairsAreTwoStrings) {
  const struct {
    const char* json;
    // Too few elements and too many fail with different texts: one string reports the size of the
    // tuple, three report that fewer were expected. A value that is no array is reported by its
    // own type.
    const char* error;  // empty: reads as X-A: 1
  } cases[] = {
      {R"(["X-A", "1"])", ""},
      {R"(["X-A"])", "invalid length 1, expected a tuple of size 2"},
      {R"([])", "invalid length 0, expected a tuple of size 2"},
      {R"(["X-A", "1", "2"])", "invalid length 3, expected fewer elements in array"},
      {R"(["X-A", 1])", "invalid type: integer `1`, expected a string"},
      {R"({"X-A": "1"})", "invalid type: map, expected a tuple of size 2"},
      {R"("X-A: 1")", "invalid type: string \"X-A: 1\", expected a tuple of size 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto pair = json::read<service::HeaderPair>(nlohmann::json::parse(c.json));
    if (*c.error == '\0') {
      // Stops the test on failure, because the next lines dereference the result.
      ASSERT_TRUE(pair.ok()) << pair.message();
      EXPECT_EQ(pair->name, "X-A");
      EXPECT_EQ(pair->value, "1");
    } else {
      ASSERT_FALSE(pair.ok());
      EXPECT_EQ(pair.message(), c.error);
    }
  }
}

TEST(HeaderArgs, DownloadHeadersKeepEveryValueAndRefuseBadPairs) {
  auto headers = service::download_headers({{"X-A", "1"}, {"x-a", "2"}, {"Accept", "*/*"}});
  ASSERT_TRUE(headers.ok());
  // Names compare without regard to case, so X-A and x-a are one name, and its values come back in
  // the order they were given.
  EXPECT_EQ(headers->values("X-A"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(headers->values("accept"), (std::vector<std::string>{"*/*"}));

  const struct {
    service::HeaderPair pair;
    // The name is checked before the value: the pair with both a bad name and a bad value expects
    // the text about the name.
    const char* error;
  } bad[] = {
      {{"bad name", "x"}, "invalid HTTP header name"},
      {{"bad name", "bad\nvalue"}, "invalid HTTP header name"},
      {{"", "x"}, "invalid HTTP header name"},
      {{"X-A", "line\r\nInjected: yes"}, "failed to parse header value"},
      {{"X-A", std::string("del\x7f")}, "failed to parse header value"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.pair.name + ": " + c.pair.value);
    // The good pair in front shows that one bad pair refuses the whole list instead of being left
    // out of it.
    auto refused = service::download_headers({{"X-Ok", "1"}, c.pair});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), c.error);
  }
  // A tab is the control character that a value may hold, and the UTF-8 bytes of é, both above
  // 0x7f, pass as well.
  EXPECT_TRUE(service::download_headers({{"X-A", "tab\tand é"}}).ok());
}

}  // namespace
}  // namespace vq::updater
