/*
 * Checks how Version reads, prints and orders semantic versions. Most tests get their values from
 * parsed, which reports a bad text as a test failure, while the rejection tests call the parsers
 * directly and compare messages. Printing a parsed text must give it back unchanged, so leading
 * zeros in build metadata and very long numeric identifiers have to survive. The ordering tests
 * rest on one sorted chain and require that build metadata counts in both order and equality.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::base {
namespace {

// ASSERT macros need a function that returns void, so this uses EXPECT and falls back to a default
// Version. The test then goes on after a bad text, with the failure already recorded.
Version parsed(std::string_view text) {
  auto v = Version::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.message());
  return v.ok() ? *v : Version{};
}

TEST(SemverParse, ReadsEveryField) {
  // Only the first hyphen starts the pre-release part; the one in x-y belongs to the identifier.
  // Identifiers are kept as strings, which is why 007 keeps its zeros.
  Version v = parsed("1.22.333-rc.1.x-y+build.007.z");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  EXPECT_EQ(v.pre, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007", "z"}));
}

TEST(SemverParse, CanonicalTextsPrintBackUnchanged) {
  // The three numbers may go up to 18446744073709551615, the largest 64-bit unsigned value, but a
  // numeric pre-release identifier may be longer. 0a and 00a may start with zeros because they are
  // not purely numeric.
  for (const char* text :
       {"0.2.15", "0.0.0", "1.4.0-beta.1", "1.0.0-alpha+001", "1.0.0+20130313144700",
        "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+21AF26D3----117B344092BD", "1.0.0-0",
        "1.0.0-0a.00a", "18446744073709551615.18446744073709551615.18446744073709551615",
        "1.0.0-18446744073709551616999", "1.0.0+01"}) {
    EXPECT_EQ(parsed(text).to_string(), text);
  }
}

TEST(SemverParse, RejectsWithSpecificMessages) {
  struct Case {
    const char* text;
    const char* error;
  };
  // When the input ends after a complete number, the message names the next part: "1" fails on the
  // minor number. "While parsing" means that no character of the part was read yet, as in 1.2.3-!,
  // and "after" that some were, as in 1.2.3-beta!. Bytes outside printable ASCII are shown as hex,
  // one byte only, so a two-byte character reports just \xC3.
  const Case cases[] = {
      {"", "empty string, expected a semver version"},
      {"V1.2.0", "unexpected character 'V' while parsing major version number"},
      {"v1.2.0", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.", "unexpected end of input while parsing minor version number"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1x2.3", "unexpected character 'x' after major version number"},
      {"1.2x3", "unexpected character 'x' after minor version number"},
      {"1.2.x", "unexpected character 'x' while parsing patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.00", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a.00", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a.", "empty identifier segment in pre-release identifier"},
      {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3+a..b", "empty identifier segment in build metadata"},
      {"1.2.3-!", "unexpected character '!' while parsing pre-release identifier"},
      {"1.2.3+_", "unexpected character '_' while parsing build metadata"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.2.3-beta!", "unexpected character '!' after pre-release identifier"},
      {"1.2.3+b+c", "unexpected character '+' after build metadata"},
      {"1.2.3\x01", "unexpected character '\\x01' after patch version number"},
      {"1.2.3\xC3\xA9", "unexpected character '\\xC3' after patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds 18446744073709551615"},
      {"0.99999999999999999999.0", "value of minor version number exceeds 18446744073709551615"},
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.message(), c.error) << c.text;
  }
}

TEST(SemverParse, VPrefixedStripsAnyNumberOfLowerCaseV) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: must fail
  };
  const Case cases[] = {
      {"v1.2.0", "1.2.0"}, {"vv1.2.0", "1.2.0"}, {"vvv0.0.1-rc+b", "0.0.1-rc+b"},
      {"1.2.0", "1.2.0"},  {"V1.2.0", nullptr},  {"vV1.2.0", nullptr},
      {"v", nullptr},      {"v 1.2.0", nullptr}, {"v1.2", nullptr},
  };
  for (const auto& c : cases) {
    auto v = Version::parse_v_prefixed(c.text);
    if (c.canonical == nullptr) {
      EXPECT_FALSE(v.ok()) << c.text;
    } else {
      ASSERT_TRUE(v.ok()) << c.text << ": " << v.message();
      EXPECT_EQ(v->to_string(), c.canonical);
    }
  }
  // Stripping stops at the upper-case V, so the message is the one that plain parsing gives.
  EXPECT_EQ(Version::parse_v_prefixed("V1.2.0").message(),
            "unexpected character 'V' while parsing major version number");
}

// Every version is strictly lower than all later ones: checks each pair, so a
// fault in any rule shows up against its neighbours.
TEST(SemverOrder, ChainIsStrictlyIncreasing) {
  // Keep the list sorted when adding to it, as position is the expected order. In build metadata,
  // numeric identifiers compare by value first and then by length, so 1 < 01 < 2 < 10, and they
  // come before alphanumeric ones. Identifiers are compared one at a time: a.b is below aa because
  // a is below aa, and a is below a.0 because it has fewer identifiers.
  const std::vector<std::string> chain = {
      "0.2.9", "0.2.15", "0.2.16", "0.10.0",
      // Precedence examples of SemVer 2.0.0
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1",
      // Build metadata after the release itself
      "1.0.0", "1.0.0+0", "1.0.0+00", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10",
      "1.0.0+99999999999999999999999", "1.0.0+A", "1.0.0+a", "1.0.0+a.0", "1.0.0+a.b", "1.0.0+aa",
      "1.0.0+b",
      // Pre-release identifiers compared by value, bytes and length
      "1.4.0-9", "1.4.0-10", "1.4.0-99999999999999999999999", "1.4.0-X", "1.4.0-alpha-1",
      "1.4.0-alpha-2", "1.4.0-beta.1", "1.4.0-beta.1+2", "1.4.0", "1.4.0+2", "2.0.0", "10.0.0"};
  std::vector<Version> versions;
  for (const auto& text : chain) versions.push_back(parsed(text));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    EXPECT_TRUE(versions[i] == versions[i]);
    EXPECT_EQ(versions[i] <=> versions[i], std::strong_ordering::equal) << chain[i];
    // Starting at i + 1 visits each pair once; both directions are checked so that an asymmetric
    // comparison cannot pass.
    for (std::size_t j = i + 1; j < versions.size(); ++j) {
      EXPECT_LT(versions[i], versions[j]) << chain[i] << " < " << chain[j];
      EXPECT_GT(versions[j], versions[i]) << chain[j] << " > " << chain[i];
      EXPECT_NE(versions[i], versions[j]) << chain[i] << " != " << chain[j];
    }
  }
}

// SemVer precedence ignores build metadata, but here it counts, and exactly: 1 and 01 differ
// although their values are equal.
TEST(SemverOrder, EqualityIsExactIncludingBuildMetadata) {
  EXPECT_EQ(parsed("1.0.0-rc.1+b.2"), parsed("1.0.0-rc.1+b.2"));
  EXPECT_NE(parsed("1.0.0"), parsed("1.0.0+1"));
  EXPECT_NE(parsed("1.0.0+1"), parsed("1.0.0+01"));
  EXPECT_EQ(Version::parse_v_prefixed("vv1.2.0")->to_string(), parsed("1.2.0").to_string());
  EXPECT_EQ(*Version::parse_v_prefixed("vv1.2.0"), parsed("1.2.0"));
}

}  // namespace
}  // namespace vq::base
