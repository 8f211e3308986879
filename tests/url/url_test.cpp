// The URL parser beyond the web-platform-tests cases: URLs Velquin relies on,
// error texts, malformed UTF-8, the state-override entry point and the host
// parser on its own.

#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq {
namespace {

struct ParseCase {
  const char* input;
  const char* base;  // nullptr: no base
  const char* href;
  const char* host;  // the "host" getter
  const char* origin;
};

class UrlParse : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParse, SerializesAsExpected) {
  const ParseCase& c = GetParam();
  auto url = c.base ? url::Url::parse(c.input, std::string_view(c.base)) : url::Url::parse(c.input);
  ASSERT_TRUE(url) << c.input << ": " << url.message();
  EXPECT_EQ(url->href(), c.href);
  EXPECT_EQ(url->host_and_port(), c.host);
  EXPECT_EQ(url->origin(), c.origin);
  auto again = url::Url::parse(url->href());
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    UrlVelquin, UrlParse,
    testing::Values(
        // An opaque host keeps its case; only special hosts are lower-cased.
        ParseCase{"velquin://AUTH/callback?code=abc", nullptr, "velquin://AUTH/callback?code=abc",
                  "AUTH", "null"},
        ParseCase{"velquin://auth/callback?code=a%20b#st", nullptr,
                  "velquin://auth/callback?code=a%20b#st", "auth", "null"},
        ParseCase{"HTTPS://Velquin.APP:443/Path", nullptr, "https://velquin.app/Path",
                  "velquin.app", "https://velquin.app"},
        ParseCase{"http://velquin.app:8443/x", nullptr, "http://velquin.app:8443/x",
                  "velquin.app:8443", "http://velquin.app:8443"},
        // The trailing dot is part of the host, so it is a different origin.
        ParseCase{"http://localhost./", nullptr, "http://localhost./", "localhost.",
                  "http://localhost."},
        ParseCase{"http://127.0.0.1:1430/", nullptr, "http://127.0.0.1:1430/", "127.0.0.1:1430",
                  "http://127.0.0.1:1430"},
        // Numeric IPv4 spellings all name loopback.
        ParseCase{"http://0x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
        ParseCase{"http://2130706433/", nullptr, "http://127.0.0.1/", "127.0.0.1",
                  "http://127.0.0.1"},
        ParseCase{"http://0177.0.0.1./", nullptr, "http://127.0.0.1/", "127.0.0.1",
                  "http://127.0.0.1"},
        ParseCase{"http://%30x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1",
                  "http://127.0.0.1"},
        // IPv6: the first longest zero run is compressed, IPv4 tails become hex.
        ParseCase{"http://[0:0:0:0:0:0:0:1]:80/", nullptr, "http://[::1]/", "[::1]",
                  "http://[::1]"},
        ParseCase{"http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/", "[1:0:0:2::3]",
                  "http://[1:0:0:2::3]"},
        ParseCase{"http://[1:0:0:2:0:0:3:4]/", nullptr, "http://[1::2:0:0:3:4]/", "[1::2:0:0:3:4]",
                  "http://[1::2:0:0:3:4]"},
        ParseCase{"http://[1:0:2:3:4:5:6:7]/", nullptr, "http://[1:0:2:3:4:5:6:7]/",
                  "[1:0:2:3:4:5:6:7]", "http://[1:0:2:3:4:5:6:7]"},
        ParseCase{"http://[::FFFF:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/",
                  "[::ffff:c0a8:1]", "http://[::ffff:c0a8:1]"},
        // Internationalized and hyphenated domains.
        ParseCase{"https://B\xC3\xBC"
                  "cher.example/",
                  nullptr, "https://xn--bcher-kva.example/", "xn--bcher-kva.example",
                  "https://xn--bcher-kva.example"},
        ParseCase{"https://%C3%BC.example/", nullptr, "https://xn--tda.example/", "xn--tda.example",
                  "https://xn--tda.example"},
        ParseCase{"https://\xE1\xBA\x9E.example/", nullptr, "https://xn--zca.example/",
                  "xn--zca.example", "https://xn--zca.example"},
        ParseCase{"https://-a-.ab--c.example/", nullptr, "https://-a-.ab--c.example/",
                  "-a-.ab--c.example", "https://-a-.ab--c.example"},
        ParseCase{"https://a..b/", nullptr, "https://a..b/", "a..b", "https://a..b"},
        // Relative references against an app page.
        ParseCase{"../settings?tab=1", "http://velquin.app/app/main/index.html",
                  "http://velquin.app/app/settings?tab=1", "velquin.app", "http://velquin.app"},
        ParseCase{"\\\\evil.example\\x", "https://velquin.app/a", "https://evil.example/x",
                  "evil.example", "https://evil.example"},
        ParseCase{"//other:99/x", "velquin://auth/callback", "velquin://other:99/x", "other:99",
                  "null"},
        ParseCase{"#top", "velquin:opaque", "velquin:opaque#top", "", "null"},
        // A path that starts with an empty segment keeps "/." so it does not
        // read back as a host.
        ParseCase{"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/", "", "null"},
        ParseCase{"web+demo:/..//not-a-host/", nullptr, "web+demo:/.//not-a-host/", "", "null"},
        ParseCase{"file:///C|/x/../../..", nullptr, "file:///C:/", "", "null"},
        ParseCase{"file://LOCALHOST/etc", nullptr, "file:///etc", "", "null"},
        ParseCase{"blob:https://velquin.app:8/uuid", nullptr, "blob:https://velquin.app:8/uuid", "",
                  "https://velquin.app:8"},
        ParseCase{"blob:velquin://auth/x", nullptr, "blob:velquin://auth/x", "", "null"},
        // Opaque paths: spaces before "?" or "#" are dropped, others kept.
        ParseCase{"sc:a b  ?q", nullptr, "sc:a b?q", "", "null"},
        ParseCase{"data:text/plain,a b", nullptr, "data:text/plain,a b", "", "null"}));

struct ErrorCase {
  const char* input;
  const char* base;
  const char* message;
};

class UrlError : public testing::TestWithParam<ErrorCase> {};

TEST_P(UrlError, FailsWithMessage) {
  const ErrorCase& c = GetParam();
  auto url = c.base ? url::Url::parse(c.input, std::string_view(c.base)) : url::Url::parse(c.input);
  ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
  EXPECT_EQ(url.message(), c.message) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    UrlTexts, UrlError,
    testing::Values(ErrorCase{"/callback", nullptr, "relative URL without a base"},
                    ErrorCase{"", nullptr, "relative URL without a base"},
                    ErrorCase{"1http://a/", nullptr, "relative URL without a base"},
                    ErrorCase{"x", "data:opaque", "relative URL against a URL with an opaque path"},
                    ErrorCase{"x", "no-base", "invalid base URL: relative URL without a base"},
                    ErrorCase{"http://", nullptr, "empty host"},
                    ErrorCase{"http://user@/", nullptr, "empty host"},
                    ErrorCase{"http://:80/", nullptr, "empty host"},
                    ErrorCase{"https://\xC2\xAD/", nullptr, "empty host"},
                    ErrorCase{"http://a:65536/", nullptr, "invalid port number"},
                    ErrorCase{"http://a:99999999999999999999/", nullptr, "invalid port number"},
                    ErrorCase{"http://a:8x/", nullptr, "invalid port number"},
                    ErrorCase{"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://4294967296/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://1.2.3.4.5/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://velquin.09/", nullptr, "invalid IPv4 address"},
                    ErrorCase{"http://[::1/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"http://[::1.2.3.04]/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"sc://[x]/", nullptr, "invalid IPv6 address"},
                    ErrorCase{"http://a<b/", nullptr, "invalid domain character"},
                    ErrorCase{"http://a%25b/", nullptr, "invalid domain character"},
                    ErrorCase{"http://a%00b/", nullptr, "invalid domain character"},
                    ErrorCase{"http://\xEF\xBC\x85/", nullptr, "invalid domain character"},
                    ErrorCase{"sc://a b/", nullptr, "invalid host character"},
                    ErrorCase{"sc://a^b/", nullptr, "invalid host character"},
                    ErrorCase{"http://xn--a/", nullptr, "invalid international domain name"},
                    ErrorCase{"http://xn--xn---3ra/", nullptr, "invalid international domain name"},
                    ErrorCase{"http://a\xE2\x80\x8D"
                              "b/",
                              nullptr, "invalid international domain name"},
                    ErrorCase{"http://%FF/", nullptr, "invalid international domain name"}));

// Malformed UTF-8 reads as U+FFFD, as a browser's string conversion would.
TEST(UrlUtf8, MalformedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string input;
    const char* href;  // nullptr: failure
  };
  const std::vector<Case> cases = {
      {"http://a/\xFF", "http://a/%EF%BF%BD"},
      {"http://a/?\xC3", "http://a/?%EF%BF%BD"},
      {"http://a/#\xE2\x82", "http://a/#%EF%BF%BD"},
      {"sc:\xED\xA0\x80", "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // an encoded surrogate
      {"sc:\xC0\xAF", "sc:%EF%BF%BD%EF%BF%BD"},               // an overlong '/'
      {"sc:\xC3\t\xA9", "sc:%EF%BF%BD%EF%BF%BD"},             // decoded before the tab goes
      {"sc:\xC3\xA9", "sc:%C3%A9"},
      {std::string("sc:a\0b", 6), "sc:a%00b"},
      {"http://ex\xFF"
       "ample/",
       nullptr},
      {"sc://h\xFF/", "sc://h%EF%BF%BD/"},
  };
  for (const Case& c : cases) {
    auto url = url::Url::parse(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << c.input;
      continue;
    }
    ASSERT_TRUE(url) << c.input << ": " << url.message();
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlAccessors, MirrorTheUrlApiGetters) {
  auto url = url::Url::parse("https://user:p%40ss@Velquin.app:8443/a/b?q=1#frag");
  ASSERT_TRUE(url) << url.message();
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->hostname(), "velquin.app");
  EXPECT_EQ(url->host_and_port(), "velquin.app:8443");
  EXPECT_EQ(url->port_string(), "8443");
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->search(), "?q=1");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_EQ(url->origin(), "https://velquin.app:8443");
  EXPECT_EQ(url->href(/*exclude_fragment=*/true), "https://user:p%40ss@velquin.app:8443/a/b?q=1");

  // An empty query or fragment is kept in href but hidden by the getters.
  auto empty = url::Url::parse("sc://h?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->href(), "sc://h?#");
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  EXPECT_TRUE(empty->query.has_value());
  EXPECT_TRUE(empty->fragment.has_value());
  EXPECT_EQ(empty->pathname(), "");

  auto no_host = url::Url::parse("mailto:someone@velquin.app");
  ASSERT_TRUE(no_host);
  EXPECT_FALSE(no_host->host.has_value());
  EXPECT_TRUE(no_host->has_opaque_path);
  EXPECT_EQ(no_host->pathname(), "someone@velquin.app");
  EXPECT_EQ(no_host->host_and_port(), "");
}

// The state override drives the parser as the URL API's setters and URL
// Pattern's canonicalizers do.
struct OverrideCase {
  const char* start;  // URL the override is applied to
  url::UrlState state;
  const char* input;
  const char* href;  // expected afterwards; nullptr: the parser fails
};

class UrlOverride : public testing::TestWithParam<OverrideCase> {};

TEST_P(UrlOverride, AppliesToRecord) {
  const OverrideCase& c = GetParam();
  auto url = url::Url::parse(c.start);
  ASSERT_TRUE(url) << url.message();
  // The setters clear these before parsing.
  if (c.state == url::UrlState::kPathStart) url->path.clear();
  if (c.state == url::UrlState::kQuery) url->query.emplace();
  if (c.state == url::UrlState::kFragment) url->fragment.emplace();
  const base::Status status = url::Url::parse_with_override(c.input, *url, c.state);
  if (c.href == nullptr) {
    EXPECT_FALSE(status) << c.input << " gave " << url->href();
    return;
  }
  ASSERT_TRUE(status) << c.input << ": " << status.message();
  EXPECT_EQ(url->href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(
    UrlSetters, UrlOverride,
    testing::Values(
        OverrideCase{"http://a:443/", url::UrlState::kSchemeStart, "https:", "https://a/"},
        OverrideCase{"http://a/", url::UrlState::kSchemeStart, "WSS:", "wss://a/"},
        // Special and non-special schemes cannot be swapped; the URL is kept.
        OverrideCase{"http://a/", url::UrlState::kSchemeStart, "velquin:", "http://a/"},
        OverrideCase{"velquin://a/", url::UrlState::kSchemeStart, "http:", "velquin://a/"},
        OverrideCase{"http://u@a/", url::UrlState::kSchemeStart, "file:", "http://u@a/"},
        OverrideCase{"http://a/", url::UrlState::kSchemeStart, "1http:", nullptr},
        OverrideCase{"http://a/", url::UrlState::kSchemeStart, "ht tp:", nullptr},
        OverrideCase{"http://a/", url::UrlState::kHostname, "Velquin.APP", "http://velquin.app/"},
        OverrideCase{"http://a/", url::UrlState::kHostname, "b:80", nullptr},
        OverrideCase{"http://a/", url::UrlState::kHostname, "", nullptr},
        OverrideCase{"velquin://a/", url::UrlState::kHostname, "", "velquin:///"},
        OverrideCase{"velquin://u@a/", url::UrlState::kHostname, "", nullptr},
        OverrideCase{"http://a/", url::UrlState::kHost, "b:8080/ignored", "http://b:8080/"},
        OverrideCase{"http://a/", url::UrlState::kHost, "[::1]:80", "http://[::1]/"},
        OverrideCase{"http://a/", url::UrlState::kHost, "b<c", nullptr},
        OverrideCase{"file:///x", url::UrlState::kHost, "localhost", "file:///x"},
        OverrideCase{"file:///x", url::UrlState::kHost, "server", "file://server/x"},
        OverrideCase{"http://a/", url::UrlState::kPort, "8080abc", "http://a:8080/"},
        OverrideCase{"http://a:1/", url::UrlState::kPort, "80", "http://a/"},
        OverrideCase{"http://a/", url::UrlState::kPort, "65536", nullptr},
        OverrideCase{"http://a/", url::UrlState::kPort, "x", nullptr},
        OverrideCase{"http://a/x", url::UrlState::kPathStart, "b/../c d", "http://a/c%20d"},
        OverrideCase{"http://a/x", url::UrlState::kPathStart, "?#", "http://a/%3F%23"},
        OverrideCase{"velquin://a/x", url::UrlState::kPathStart, "", "velquin://a"},
        OverrideCase{"http://a/", url::UrlState::kQuery, "a#b c'", "http://a/?a%23b%20c%27"},
        OverrideCase{"velquin://a/", url::UrlState::kQuery, "c'", "velquin://a/?c'"},
        OverrideCase{"http://a/", url::UrlState::kFragment, "x y#`", "http://a/#x%20y#%60"}));

TEST(UrlOverrideInput, TabsAndNewlinesAreDroppedButSpacesKept) {
  auto url = url::Url::parse("http://a/");
  ASSERT_TRUE(url);
  url->query.emplace();
  ASSERT_TRUE(url::Url::parse_with_override(" a\tb\n ", *url, url::UrlState::kQuery));
  EXPECT_EQ(url->href(), "http://a/?%20ab%20");
}

TEST(UrlHost, ParsesEachKind) {
  struct Case {
    const char* input;
    bool opaque;
    const char* host;  // nullptr: failure
  };
  const std::vector<Case> cases = {
      {"EXAMPLE.com", false, "example.com"},
      {"Ex%41mple", true, "Ex%41mple"},
      {"Ex%41mple", false, "example"},
      {"caf\xC3\xA9", true, "caf%C3%A9"},
      {"", true, ""},
      {"", false, nullptr},
      {"[::]", true, "[::]"},
      {"[::1", false, nullptr},
      {"1.2.3", false, "1.2.0.3"},
      {"1.2.3", true, "1.2.3"},
      {"0x", false, "0.0.0.0"},
      {"0xffffffff", false, "255.255.255.255"},
      {"0xffffffff.", false, "255.255.255.255"},
      {"4294967295", false, "255.255.255.255"},
      {"1.16777215", false, "1.255.255.255"},
      {"1.16777216", false, nullptr},
      {"256.1.1.1", false, nullptr},
      {"foo.0x", false, nullptr},
      {"foo.0x1g", false, "foo.0x1g"},  // not a number, so a domain
      {"09", false, nullptr},
      {"1..1", false, nullptr},
      {"a.b.c.d.1", false, nullptr},
  };
  for (const Case& c : cases) {
    auto host = url::parse_host(c.input, c.opaque);
    if (c.host == nullptr) {
      EXPECT_FALSE(host) << c.input << " gave " << *host;
    } else {
      ASSERT_TRUE(host) << c.input << ": " << host.message();
      EXPECT_EQ(*host, c.host) << c.input;
    }
  }
}

TEST(UrlHost, DomainToAsciiUsesUrlStandardFlags) {
  struct Case {
    std::string input;
    const char* ascii;  // nullptr: failure
  };
  const std::string long_label(70, 'a');
  const std::vector<Case> cases = {
      {"xn--ls8h", "xn--ls8h"},  // valid punycode is kept
      {"\xF0\x9F\x92\xA9", "xn--ls8h"},
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},  // nontransitional: sharp s stays
      {"-x-", "-x-"},                      // CheckHyphens off
      {"ab--cd", "ab--cd"},
      {"a_b*", "a_b*"},  // no STD3 rules
      {long_label + ".example",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example"},
      {"\xD7\x90"
       "1.a",
       "xn--1-zhc.a"},         // a right-to-left label may end in a digit
      {"a\xD7\x90", nullptr},  // but not mix with left-to-right letters
      {"a\xE2\x80\x8D"
       "b",
       nullptr},           // a joiner out of context
      {"xn--a", nullptr},  // malformed punycode
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7",
       "xn--11b2ezcw70k"},                               // a joiner after a virama is kept
      {"\xD8\xA8\xE2\x80\x8C\xD8\xA8", "xn--ngba799q"},  // a non-joiner between joining letters
      {"\xE2\x80\x8C"
       "a",
       nullptr},                       // ...and not before a Latin letter
      {"a.\xD7\x90", "a.xn--4db"},     // a left-to-right label beside a right-to-left one
      {"1.\xD7\x90", nullptr},         // but no label of a bidi name may start with a digit
      {"\xD8\xA7.\xD9\xA1", nullptr},  // nor with an Arabic-Indic digit
      // Unicode 15.1: capital sharp s maps to sharp s, which stays...
      {"\xE1\xBA\x9E.de", "xn--zca.de"},
      {"stra\xE1\xBA\x9E"
       "e",
       "xn--strae-oqa"},
      // ...and a label that decodes to one beginning "xn--" is refused.
      {"xn--xn---3ra", nullptr},
      {"a.XN--XN---3RA", nullptr},
      {"xn--xn--ls8h", "xn--xn--ls8h"},  // decodes to "xn-" and more: fine
      {"a\xEF\xBC\x8E"
       "b",
       "a.b"},                // full-width dot maps to '.'
      {"\xC2\xAD", nullptr},  // maps to nothing
      {"a b", nullptr},
      {"\xFF", nullptr},  // malformed UTF-8
  };
  for (const Case& c : cases) {
    auto ascii = url::domain_to_ascii(c.input);
    if (c.ascii == nullptr) {
      EXPECT_FALSE(ascii) << c.input << " gave " << *ascii;
    } else {
      ASSERT_TRUE(ascii) << c.input << ": " << ascii.message();
      EXPECT_EQ(*ascii, c.ascii) << c.input;
    }
  }
}

}  // namespace
}  // namespace vq
