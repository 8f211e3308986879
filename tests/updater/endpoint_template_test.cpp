/*
 * Puts values into the placeholders of endpoint URLs and compares the resulting address or expects
 * an error. The endpoint is already parsed before filling, so braces in its path are
 * percent-encoded while those in the query or fragment are still literal, and both forms have to
 * be replaced.
 */
#include "updater/endpoint_template.h"

#include <gtest/gtest.h>

namespace vq::updater {
namespace {

// Meant for literals that parse; value() is taken without a check.
url::Url url(const char* s) {
  return url::Url::parse(s).value();
}

TEST(EndpointTemplate, FillsBothBraceSpellings) {
  // The order is current version, target, architecture, bundle type, as the first row shows.
  TemplateValues values{"1.2.3", "darwin", "x86_64", "app"};
  struct Case {
    const char* endpoint;
    const char* filled;
  };
  const Case cases[] = {
      {"https://u.example/u/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
       "https://u.example/u/darwin/x86_64/1.2.3?b=app"},
      {"https://u.example/latest.json", "https://u.example/latest.json"},
      {"https://u.example/{{target}}-{{target}}?t={{target}}&v={{current_version}}",
       "https://u.example/darwin-darwin?t=darwin&v=1.2.3"},
      {"https://u.example/{{unknown}}", "https://u.example/%7B%7Bunknown%7D%7D"},
      {"https://u.example/#{{arch}}", "https://u.example/#x86_64"},
  };
  for (const Case& c : cases) {
    auto filled = fill_endpoint_template(url(c.endpoint), values);
    ASSERT_TRUE(filled) << c.endpoint << ": " << filled.message();
    EXPECT_EQ(filled->href(), c.filled) << c.endpoint;
  }
}

TEST(EndpointTemplate, TheFilledUrlIsParsedAgain) {
  const url::Url endpoint = url("https://{{target}}.example/latest.json?p={{arch}}");
  // The space in the second value becomes %20 when the filled text is parsed again.
  auto ok = fill_endpoint_template(endpoint, TemplateValues{"1.0.0", "darwin", "a b", ""});
  ASSERT_TRUE(ok) << ok.message();
  EXPECT_EQ(ok->href(), "https://darwin.example/latest.json?p=a%20b");

  // A host cannot contain a space, so the filled text is no longer a URL and the call returns an
  // error.
  auto broken = fill_endpoint_template(endpoint, TemplateValues{"1.0.0", "bad host", "x", ""});
  EXPECT_FALSE(broken);
}

TEST(EndpointTemplate, VersionIsPercentEncoded) {
  EXPECT_EQ(version_in_url(base::Version::parse("1.0.0+5").value()), "1.0.0%2B5");
  EXPECT_EQ(version_in_url(base::Version::parse("1.0.0-beta.1+a-b").value()), "1.0.0-beta.1%2Ba-b");
  // The escape survives the second parse: %2B does not turn into %252B, in the path or in the
  // query.
  auto filled = fill_endpoint_template(
      url("https://u.example/{{current_version}}?v={{current_version}}"),
      TemplateValues{version_in_url(base::Version::parse("1.0.0+5").value()), "t", "a", ""});
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->href(), "https://u.example/1.0.0%2B5?v=1.0.0%2B5");
}

}  // namespace
}  // namespace vq::updater
