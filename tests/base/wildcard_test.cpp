/*
 * Checks wildcard_match and WildcardPattern, which must match a whole text and not just a part of
 * it. One table covers literals, stars, question marks, bracket classes and escapes, including
 * malformed patterns, which are read literally and not refused. The other tests use one compiled
 * pattern on several texts and run patterns with many stars on a long text.
 */
#include "base/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::base {
namespace {

TEST(Wildcard, MatchesWholeTexts) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // In "a*b*c" against "abcbc", the first c is found too early, with "bc" left over; the last star
  // must then take "cb" so that the final c ends the text. A ']' right after '[' or '[!' is a
  // member of the class, and a '-' at either end of a class is literal. Matching counts code
  // points, so '?' takes both bytes of \xC3\xA9.
  const Case cases[] = {
      // Window labels
      {"main", "main", true},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "Main", false},
      {"main", "", false},
      // Opener URL scopes: '*' crosses '/' and ':'
      {"https://*", "https://example.com/a/b?c=d#e", true},
      {"https://*", "https://", true},
      {"https://*", "http://example.com", false},
      {"https://*", "HTTPS://example.com", false},
      {"mailto:*", "mailto:someone@example.com", true},
      {"tel:*", "mailto:tel:1", false},
      {"*.txt", "dir/sub/file.txt", true},
      {"*:*", "a:b", true},
      // '*' and '?'
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"**", "abc", true},
      {"a*", "a", true},
      {"*a", "bbba", true},
      {"*a", "bbab", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*b*c", "abcbc", true},
      {"?", "", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"?", "\xC3\xA9", true},  // one code point, two bytes
      {"??", "\xC3\xA9", false},
      {"?", "\xF0\x9F\x98\x80", true},
      {"?", "\xFF", true},  // a stray byte is one character
      {"??", "\xC3", false},
      {"\xFF", "\xFF", true},
      {"\xFF", "\xFE", false},
      // Bracket classes
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "", false},
      {"[!abc]", "b", false},
      {"[!abc]", "d", true},
      {"[^abc]", "d", true},
      {"[^abc]", "a", false},
      {"[a-z]", "m", true},
      {"[a-z]", "M", false},
      {"[a-cx-z0-9]", "y", true},
      {"[a-cx-z0-9]", "5", true},
      {"[a-cx-z0-9]", "m", false},
      {"[z-a]", "m", false},  // reversed range matches nothing
      {"[]]", "]", true},
      {"[]a]", "a", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[\\]]", "]", true},
      {"[\\-]", "-", true},
      {"[\xC3\xA9-\xC3\xAB]", "\xC3\xAA", true},  // é-ë contains ê
      {"[\xC3\xA9-\xC3\xAB]", "e", false},
      {"[!a]", "\xC3\xA9", true},
      {"v[0-9].*", "v2.x", true},
      // Unclosed '[' is literal
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      {"[", "[", true},
      {"[!", "[!", true},
      // Escapes
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?", "?", true},
      {"\\[a]", "[a]", true},
      {"\\\\", "\\", true},
      {"a\\", "a\\", true},  // trailing lone backslash is literal
      {"*\\*", "abc*", true},
      {"*\\*", "abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(Wildcard, CompiledPatternMatchesManyTexts) {
  const WildcardPattern pattern("https://*.example.com/*");
  EXPECT_EQ(pattern.pattern(), "https://*.example.com/*");
  EXPECT_TRUE(pattern.matches("https://a.example.com/"));
  EXPECT_TRUE(pattern.matches("https://a.b.example.com/x/y"));
  // The dot after the star is literal, so the bare domain lacks the ".example.com" that the
  // pattern needs.
  EXPECT_FALSE(pattern.matches("https://example.com/"));
  EXPECT_FALSE(pattern.matches("https://a.example.org/"));
}

// Patterns that make naive recursive matchers take exponential time; these
// finish at once with the single-backtrack matcher (and would hang otherwise).
TEST(Wildcard, ManyStarsAgainstLongNearMisses) {
  // The text has no b, so the patterns ending in b fail only after the matcher has ruled out every
  // split among the stars. The pattern ending in a must succeed, with its last star stretched to
  // leave just the final character.
  const std::string text(20000, 'a');
  EXPECT_FALSE(wildcard_match("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(wildcard_match("a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", text));
  EXPECT_FALSE(wildcard_match("*?*?*?*?*?*?*?*?*?*?*b", text));
}

}  // namespace
}  // namespace vq::base
