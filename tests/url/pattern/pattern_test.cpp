// URL patterns as the program uses them: the permission table's widened
// remote-origin patterns, matching on parsed URLs, the two-step API, and the
// refusals a pattern gets instead of slow or unbounded matching. The standard's
// own cases run in url_pattern_wpt_test.cpp.

#include "url/pattern/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace vq {
namespace {

// Uses EXPECT rather than ASSERT because ASSERT_* can only return from void functions. When
// parsing fails the test is marked failed and goes on with a default Url, so later failures in the
// same test may merely follow from this one.
url::Url url(const std::string& text) {
  auto u = url::Url::parse(text);
  EXPECT_TRUE(u.ok()) << text;
  return u.ok() ? *u : url::Url{};
}

// Parses through parse_widened(), the one-call form of parse, widen and create. On failure the
// test is already marked failed; the fallback pattern just gives the caller a value to go on with,
// and its own create() result is dereferenced unchecked.
url::pattern::UrlPattern widened(const std::string& text) {
  auto p = url::pattern::UrlPattern::parse_widened(text);
  EXPECT_TRUE(p.ok()) << text << ": " << (p.ok() ? "" : p.message());
  return p.ok() ? *p : *url::pattern::UrlPattern::create("https://invalid.invalid/never");
}

// One row of the table below. `allowed` is the answer expected from both overloads of test(), the
// one taking a parsed Url and the one taking a string.
struct PermissionCase {
  const char* pattern;
  const char* url;
  bool allowed;
};

// Has no state of its own; it exists to carry the row as the test parameter.
class UrlPatternPermission : public testing::TestWithParam<PermissionCase> {};

TEST_P(UrlPatternPermission, ParsedUrlAgainstWidenedPattern) {
  const auto& c = GetParam();
  url::pattern::UrlPattern pattern = widened(c.pattern);
  // The Url overload gives a plain bool, since its input is already parsed. The string overload
  // has to parse first and returns a Result, so it needs the ok() check before it is dereferenced.
  EXPECT_EQ(pattern.test(url(c.url)), c.allowed) << c.pattern << " vs " << c.url;
  // The parsed-URL path and the string path agree.
  auto by_string = pattern.test(std::string(c.url));
  ASSERT_TRUE(by_string.ok());
  EXPECT_EQ(*by_string, c.allowed) << c.pattern << " vs " << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    UrlPattern, UrlPatternPermission,
    testing::Values(
        PermissionCase{"https://velquin.app/*", "https://velquin.app/a?b#c", true},
        PermissionCase{"https://velquin.app/*", "https://velquin.app", true},
        PermissionCase{"https://velquin.app/*", "https://velquin.app/deep/path/", true},
        PermissionCase{"https://velquin.app/*", "https://VELQUIN.app/x", true},
        PermissionCase{"https://velquin.app/*", "https://velquin.app:443/x", true},
        PermissionCase{"https://velquin.app/*", "https://velquin.app:8443/x", false},
        PermissionCase{"https://velquin.app/*", "http://velquin.app/x", false},
        PermissionCase{"https://velquin.app/*", "https://www.velquin.app/x", false},
        PermissionCase{"https://velquin.app/*", "https://velquin.app.evil.example/x", false},
        PermissionCase{"https://velquin.app/*", "https://evil.example/velquin.app/", false},
        PermissionCase{"http://localhost:3000/*", "http://localhost:3000/", true},
        PermissionCase{"http://localhost:3000/*", "http://localhost:3000/x/y?z#w", true},
        PermissionCase{"http://localhost:3000/*", "http://localhost:3001/", false},
        PermissionCase{"http://localhost:3000/*", "http://localhost/", false},
        PermissionCase{"http://localhost:3000/*", "http://127.0.0.1:3000/", false},
        PermissionCase{"http://localhost:3000/*", "https://localhost:3000/", false},
        // Widening: a pattern without a path allows every path; query and
        // fragment never matter.
        PermissionCase{"https://example.com", "https://example.com/any/path?q#f", true},
        PermissionCase{"https://example.com/", "https://example.com/any", true},
        PermissionCase{"https://example.com/?#", "https://example.com/any?q=1#x", true},
        PermissionCase{"https://example.com/app", "https://example.com/app?q=1#x", true},
        PermissionCase{"https://example.com/app", "https://example.com/other", false},
        PermissionCase{"https://example.com/app?x=1", "https://example.com/app?x=2", false},
        PermissionCase{"https://*.example.com/*", "https://a.b.example.com/", true},
        PermissionCase{"https://*.example.com/*", "https://example.com/", false}));

// Widening changes a component when it is absent or empty, and a pathname also when it is just
// "/". Anything else the pattern's text says is kept, so a pattern that names a path or a query
// stays as narrow as it was written.
TEST(UrlPatternWiden, RewritesOnlyMissingEmptyOrRootComponents) {
  struct Case {
    const char* text;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://example.com", "*", "*", "*"},
      {"https://example.com/", "*", "*", "*"},
      {"https://example.com/?#", "*", "*", "*"},
      {"https://example.com/*", "/*", "*", "*"},
      {"https://example.com/a/*", "/a/*", "*", "*"},
      {"https://example.com/a?q=1#top", "/a", "q=1", "top"},
  };
  for (const auto& c : cases) {
    url::pattern::UrlPattern p = widened(c.text);
    EXPECT_EQ(p.pathname(), c.pathname) << c.text;
    EXPECT_EQ(p.search(), c.search) << c.text;
    EXPECT_EQ(p.hash(), c.hash) << c.text;
  }
  // The same strings without widening keep the root path and empty parts.
  auto plain = url::pattern::UrlPattern::create("https://example.com/?#");
  // create() does not widen, so here the "?" and "#" with nothing after them demand an empty query
  // and an empty fragment, and "/" demands the root path. That is why "/a" fails below, although
  // the widened form of the same text accepts it.
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->pathname(), "/");
  EXPECT_EQ(plain->search(), "");
  EXPECT_EQ(plain->hash(), "");
  EXPECT_FALSE(plain->test(url("https://example.com/a")));
}

// Follows the steps one at a time: the string is split into a UrlPatternInit, widen() edits that
// init in place, and create() compiles it. widen() has to come before create(), because it works
// on the init and not on a compiled pattern.
TEST(UrlPatternWiden, TwoStepApiMatchesParseWidened) {
  auto init = url::pattern::UrlPattern::parse_constructor_string("http://localhost:3000/");
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init->protocol, "http");
  EXPECT_EQ(init->hostname, "localhost");
  EXPECT_EQ(init->port, "3000");
  // The text ends in "/", so the pathname is present. Nothing after it was written, so search is
  // absent (nullopt) rather than empty. widen() turns both kinds into "*".
  EXPECT_EQ(init->pathname, "/");
  EXPECT_FALSE(init->search.has_value());
  EXPECT_FALSE(init->username.has_value());
  url::pattern::UrlPattern::widen(*init);
  EXPECT_EQ(init->pathname, "*");
  EXPECT_EQ(init->search, "*");
  EXPECT_EQ(init->hash, "*");
  auto pattern = url::pattern::UrlPattern::create(*init);
  ASSERT_TRUE(pattern.ok());
  // Without the widen() step the pathname would still be "/", and "/x" would not match.
  EXPECT_TRUE(pattern->test(url("http://localhost:3000/x?y")));
}

TEST(UrlPatternConstructorString, NamesTheComponentsItReaches) {
  // ':' and '?' after a name are pattern syntax (a group name, a modifier);
  // escaped they separate components.
  auto init = url::pattern::UrlPattern::parse_constructor_string(
      "https://user\\:pw@example.com:8080/a/:id\\?q=*#h");
  // The C++ literal doubles each backslash, so the parser sees "user\:pw" and ":id\?q=*". The
  // escaped ":" ends the username and the escaped "?" ends the pathname; the backslashes
  // themselves appear in neither component.
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->username, "user");
  EXPECT_EQ(init->password, "pw");
  EXPECT_EQ(init->hostname, "example.com");
  EXPECT_EQ(init->port, "8080");
  EXPECT_EQ(init->pathname, "/a/:id");
  EXPECT_EQ(init->search, "q=*");
  EXPECT_EQ(init->hash, "h");
  EXPECT_FALSE(init->base_url.has_value());

  // A host without a port means the default port, not any port.
  auto named =
      url::pattern::UrlPattern::parse_constructor_string("https://user:pw@example.com/a/:id?q");
  ASSERT_TRUE(named.ok());
  // Unescaped, ":pw" reads as a group name, so the username runs on to "@" and no password is
  // found. In the same way the "?" in ":id?q" makes the group optional, leaving "q" in the
  // pathname and search absent.
  EXPECT_EQ(named->username, "user:pw");
  EXPECT_FALSE(named->password.has_value());
  EXPECT_EQ(named->pathname, "/a/:id?q");
  EXPECT_FALSE(named->search.has_value());

  auto host_only = url::pattern::UrlPattern::parse_constructor_string("https://example.com");
  ASSERT_TRUE(host_only.ok());
  // An empty port and an absent one differ: the empty string matches only a URL without an
  // explicit non-default port, while an absent pathname is still open to widening or to a
  // wildcard.
  EXPECT_EQ(host_only->port, "");
  EXPECT_FALSE(host_only->pathname.has_value());

  // The base is stored as text and not merged in at this stage, so the protocol stays absent even
  // though the base has one.
  auto relative =
      url::pattern::UrlPattern::parse_constructor_string("/foo/*", "https://example.com/");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative->pathname, "/foo/*");
  EXPECT_EQ(relative->base_url, "https://example.com/");
  EXPECT_FALSE(relative->protocol.has_value());
}

// test() on a parsed URL skips the regular expression for literal and
// trailing-wildcard components; it must agree with the full match.
TEST(UrlPatternFastPath, AgreesWithRegularExpression) {
  // Mixes forms that can be compared as plain text ("/", "/a*", an escaped "*") with forms that
  // need the expression: named groups, a wildcard in the middle, alternation and an optional part.
  // A new shortcut in test() should get a pattern here that sits just outside it.
  const char* patterns[] = {
      "https://example.com/",      "https://example.com/*",     "https://example.com/a*",
      "https://example.com/:x",    "https://example.com/a/:x*", "https://example.com/*/b",
      "https://example.com/(a|b)", "https://example.com/{a}?",  "https://example.com/\\*",
      "https://example.com/*#*",   "https://example.com/*?q#",  "https://example.com/*\\?",
  };
  std::vector<url::Url> urls;
  for (const char* u : {"https://example.com/", "https://example.com/a", "https://example.com/a/b",
                        "https://example.com/b", "https://example.com/*", "https://example.com/ab",
                        "https://example.com/?q", "https://example.com/#",
                        "https://example.com/a?q#f", "https://example.com/%3F"}) {
    urls.push_back(url(u));
  }
  // Line terminators cannot come out of the URL parser, but a record built by
  // hand may hold them; "*" does not match them.
  url::Url odd = url("https://example.com/");
  // Sets the members directly, past the parser. The bytes E2 80 A8 are UTF-8 for U+2028, the line
  // separator, which "." in a JavaScript regular expression does not match, just like "\n".
  odd.path = {"a\nb"};
  odd.fragment = "x\xE2\x80\xA8y";
  // Must stay the last element: the loop below recognizes this record by comparing its address
  // with urls.back().
  urls.push_back(odd);
  for (const char* text : patterns) {
    auto p = url::pattern::UrlPattern::create(text);
    ASSERT_TRUE(p.ok()) << text;
    for (const url::Url& u : urls) {
      // Each of the eight components is given, so none is left for exec() to default, and the base
      // URL is nullopt. This route goes through the full match, which makes it the reference for
      // test().
      auto full = p->exec(url::pattern::UrlPatternInit{u.protocol(), u.username, u.password,
                                                       u.hostname(), u.port_string(), u.pathname(),
                                                       u.search(), u.hash(), std::nullopt});
      // Two layers: the Result says whether the input could be processed, and the optional inside
      // it says whether it matched. No match is still ok().
      ASSERT_TRUE(full.ok());
      // exec() canonicalizes its input again, which escapes the line
      // terminators; compare against the regular expression on the raw record.
      if (&u == &urls.back()) {
        // Every pattern in the list must refuse this record, also those ending in "*", because the
        // wildcard stops at the line terminator.
        EXPECT_FALSE(p->test(u)) << text;
        continue;
      }
      EXPECT_EQ(p->test(u), full->has_value()) << text << " vs " << u.href();
    }
  }
}

// Both the pattern and the input are relative and get their origin from their own base. The
// pattern says nothing about the query, so "?x" does not prevent the match.
TEST(UrlPatternExec, ReportsComponentInputsAndGroups) {
  auto p =
      url::pattern::UrlPattern::create("/books/:id/*", std::string_view("https://example.com"));
  ASSERT_TRUE(p.ok());
  auto r = p->exec(std::string("/books/42/ch/1?x"), std::string_view("https://example.com/"));
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  const url::pattern::UrlPatternResult& m = **r;
  // The result lists the arguments as they were passed: first the input, then the base string,
  // unchanged.
  ASSERT_EQ(m.inputs.size(), 2u);
  EXPECT_EQ(std::get<std::string>(m.inputs[1]), "https://example.com/");
  EXPECT_EQ(m.pathname.input, "/books/42/ch/1");
  using G = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // For "/books/42/ch/1", ":id" stops at the next slash and takes "42", and "*" takes the rest,
  // "ch/1". Groups without a name are numbered from 0, hence the key "0".
  EXPECT_EQ(m.pathname.groups, (G{{"id", "42"}, {"0", "ch/1"}}));
  // The component input leaves out the leading "?". The literal host name below captures nothing,
  // so its group list is empty.
  EXPECT_EQ(m.search.input, "x");
  EXPECT_EQ(m.hostname.groups, G{});
}

// The URL parser lowercases the scheme and host but not the path, so "/fOO/Bar" reaches the match
// as written. ignore_case affects the comparison alone: the reported input and the captured "Bar"
// keep their case.
TEST(UrlPatternExec, IgnoreCaseMatchesButReportsInputAsGiven) {
  auto p = url::pattern::UrlPattern::create("https://example.com/Foo/:x", std::nullopt, {true});
  ASSERT_TRUE(p.ok());
  auto r = p->exec(std::string("https://example.com/fOO/Bar"));
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ((*r)->pathname.input, "/fOO/Bar");
  EXPECT_EQ((*r)->pathname.groups[0].second, "Bar");
  auto strict = url::pattern::UrlPattern::create("https://example.com/Foo/:x");
  ASSERT_TRUE(strict.ok());
  EXPECT_FALSE(strict->test(url("https://example.com/fOO/Bar")));
}

// Separates two outcomes. Text that is no URL, or a base that is none, is an ordinary "no match":
// ok() with false. An init together with a base string is a misuse of the API and gives an error,
// since an init carries its base in base_url.
TEST(UrlPatternInputs, UnparsableUrlIsNoMatchButInitWithBaseIsAnError) {
  auto p = url::pattern::UrlPattern::create("https://example.com/*");
  ASSERT_TRUE(p.ok());
  auto bad = p->test(std::string("not a url"));
  ASSERT_TRUE(bad.ok());
  EXPECT_FALSE(*bad);
  auto bad_base = p->test(std::string("/x"), std::string_view("::"));
  ASSERT_TRUE(bad_base.ok());
  EXPECT_FALSE(*bad_base);
  url::pattern::UrlPatternInit init;
  init.pathname = "/x";
  EXPECT_FALSE(p->test(init, std::string_view("https://example.com")).ok());
  EXPECT_FALSE(p->exec(init, std::string_view("https://example.com")).ok());
}

// `error` is the whole message, compared for equality, so rewording an error in the pattern code
// means changing its row here.
struct ErrorCase {
  const char* pattern;
  const char* error;
};

class UrlPatternError : public testing::TestWithParam<ErrorCase> {};

TEST_P(UrlPatternError, ConstructionFailsWithReason) {
  auto p = url::pattern::UrlPattern::create(GetParam().pattern);
  ASSERT_FALSE(p.ok()) << GetParam().pattern;
  EXPECT_EQ(p.message(), GetParam().error);
}

// Messages start with the component that failed, followed by the reason. The two repeat rows
// differ: "a{1000}{1000}" puts a quantifier on a quantifier, which is a syntax error, while
// "(?:a{1000}){1000}" is valid but would expand to 1000 x 1000 = 1,000,000 copies and is refused
// for its size. Port 99999 is above the limit of 65535.
INSTANTIATE_TEST_SUITE_P(
    UrlPattern, UrlPatternError,
    testing::Values(
        ErrorCase{"/relative/*", "a relative pattern needs a base URL"},
        ErrorCase{"https://example.com/:id/:id",
                  "pathname pattern: duplicate group name in pattern"},
        ErrorCase{"https://example.com/{a", "pathname pattern: unbalanced '{' in pattern"},
        ErrorCase{"https://example.com/(a",
                  "pathname pattern: unterminated regular expression group"},
        ErrorCase{"https://example.com/(a)(?=b)",
                  "pathname pattern: unterminated regular expression group"},
        // Lookaround and backreferences need backtracking: refused.
        ErrorCase{"https://example.com/(a(?=b))",
                  "pathname pattern: invalid regular expression: lookaround is not supported"},
        ErrorCase{"https://example.com/(a(?<!b))",
                  "pathname pattern: invalid regular expression: lookaround is not supported"},
        ErrorCase{"https://example.com/(a\\1)",
                  "pathname pattern: invalid regular expression: backreferences are not supported"},
        ErrorCase{"https://example.com/((?<n>a))",
                  "pathname pattern: invalid regular expression: groups inside a group must not "
                  "capture"},
        ErrorCase{"https://example.com/(a{1000}{1000})",
                  "pathname pattern: invalid regular expression: nothing to repeat"},
        ErrorCase{"https://example.com/((?:a{1000}){1000})",
                  "pathname pattern: invalid regular expression: regular expression too large"},
        ErrorCase{"https://exa mple.com/",
                  "hostname pattern: invalid hostname: invalid domain character"},
        ErrorCase{"https://example.com:99999/",
                  "port pattern: invalid port: invalid port number"}));

// Goes in through an init, so the pathname reaches the pattern parser whole. The similar table
// row, "/(a)(?=b)" in a constructor string, ends in a different error.
TEST(UrlPatternRegexpGroup, MayNotStartWithQuestionMark) {
  url::pattern::UrlPatternInit init;
  init.pathname = "/(?=a)";
  auto p = url::pattern::UrlPattern::create(init);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.message(), "pathname pattern: invalid regular expression group");
}

TEST(UrlPatternLimits, HugePatternIsRefusedNotCompiled) {
  std::string pattern = "https://example.com";
  // The names p0 to p4999 are all different, so the duplicate-name check cannot fire first and the
  // refusal comes from the number of groups.
  for (int i = 0; i < 5000; ++i) pattern += "/:p" + std::to_string(i);
  auto p = url::pattern::UrlPattern::create(pattern);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.message(), "pathname pattern: invalid regular expression: too many capturing groups");
}

// Nested repeats such as "(.*)*" make a backtracking matcher try huge numbers of splits. Nothing
// here measures time: a matcher with that behaviour would show up as a test that hangs or runs out
// of stack.
TEST(UrlPatternLimits, LongHostileUrlIsMatchedWithoutBlowingUp) {
  auto p = url::pattern::UrlPattern::create("https://example.com/:a+/(.*)*/:b/x");
  ASSERT_TRUE(p.ok());
  std::string path;
  // Builds 100,000 characters of path. The first URL ends in "y", so the failure can only be
  // settled after the long input has been considered; the second ends in "b/x" and matches.
  for (int i = 0; i < 50000; ++i) path += "a/";
  EXPECT_FALSE(p->test(url("https://example.com/" + path + "y")));
  EXPECT_TRUE(p->test(url("https://example.com/" + path + "b/x")));
}

}  // namespace
}  // namespace vq
