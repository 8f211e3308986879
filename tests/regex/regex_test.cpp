// The regular-expression engine behind URL patterns: ECMAScript "v"-flag
// semantics (checked against a JavaScript engine when the cases were written),
// refusal of what needs backtracking, and bounded work on hostile input.

#include "regex/regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vq {
namespace {

// Captures rendered as strings; "<undefined>" for a group that took no part.
std::optional<std::vector<std::string>> run(const std::string& pattern, const std::string& input,
                                            bool ignore_case = false) {
  // The flag is the sole field of the options given here, so patterns are case-sensitive unless a
  // case asks otherwise.
  auto re = regex::PatternRegex::compile(pattern, {ignore_case});
  EXPECT_TRUE(re.ok()) << pattern << ": " << (re.ok() ? "" : re.message());
  // This gives the same empty result as a pattern that does not match, but the EXPECT above has
  // already failed the test, so the two cannot be confused.
  if (!re.ok()) return std::nullopt;
  auto caps = re->exec(input);
  // exec and test must agree on whether there is a match, so every case that goes through this
  // helper checks both entry points.
  EXPECT_EQ(caps.has_value(), re->test(input)) << pattern << " on " << input;
  if (!caps) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& c : *caps) {
    // A capture is a pair of byte offsets, start and one past the end, while substr wants a
    // length. Entry 0 is the whole match. A group that matched the empty string gives "", which
    // must stay distinct from a group that took no part.
    out.push_back(c ? input.substr(c->first, c->second - c->first) : "<undefined>");
  }
  return out;
}

// One pattern tried on one input. An expected value of nullopt means no match; otherwise the list
// holds the whole match first and then each group in the order of its opening parenthesis.
struct ExecCase {
  const char* pattern;
  const char* input;
  bool ignore_case;
  std::optional<std::vector<std::string>> expected;
};

using V = std::vector<std::string>;
// Short for the text that run gives for a group without a capture, to keep the expected lists
// below readable.
const char* const U = "<undefined>";

class UrlPatternRegexExec : public testing::TestWithParam<ExecCase> {};

TEST_P(UrlPatternRegexExec, MatchesLikeEcmaScript) {
  const auto& c = GetParam();
  // Compares the optionals as a whole, so an unexpected match fails as surely as a missing one or
  // a wrong group.
  EXPECT_EQ(run(c.pattern, c.input, c.ignore_case), c.expected)
      << "/" << c.pattern << "/ on \"" << c.input << "\"";
}

// Priority decides the captures, not length: (a|ab)(c|bcd)(d*) on "abcd" takes a first, c then
// fails at b, bcd takes the rest, and d* is left with "". Each turn of a repetition clears the
// groups inside it: (?:(a)|b)+ on "ab" sets group 1 in the first turn and loses it in the second,
// which matches b. An optional turn that consumes nothing is dropped, so (a*)* on "b" leaves its
// group undefined, while (a*)+ must make one turn and captures "".
INSTANTIATE_TEST_SUITE_P(
    UrlPattern, UrlPatternRegexExec,
    testing::Values(
        // The shapes URL patterns generate.
        ExecCase{R"(^\/foo(?:\/([^\/]+?))?$)", "/foo/bar", false, V{"/foo/bar", "bar"}},
        ExecCase{R"(^\/foo(?:\/([^\/]+?))?$)", "/foo", false, V{"/foo", U}},
        ExecCase{R"(^\/foo(?:\/([^\/]+?))?$)", "/foo/", false, std::nullopt},
        ExecCase{R"(^\/foo(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))$)", "/foo/a/b/c", false,
                 V{"/foo/a/b/c", "a/b/c"}},
        ExecCase{R"(^(.*)(.*)?$)", "foobar", false, V{"foobar", "foobar", U}},
        ExecCase{R"(^([^]+?)$)", "a\nb", false, V{"a\nb", "a\nb"}},
        ExecCase{R"(^(.*)$)", "a\nb", false, std::nullopt},
        ExecCase{R"(^(?:(foo)bar)(.*)$)", "foobarbaz", false, V{"foobarbaz", "foo", "baz"}},
        // First match in priority order, greedy and lazy.
        ExecCase{"(a|ab)(c|bcd)(d*)", "abcd", false, V{"abcd", "a", "bcd", ""}},
        ExecCase{"^(.+?)(\\d*)$", "abc123", false, V{"abc123", "abc", "123"}},
        ExecCase{"^(.+)(\\d*)$", "abc123", false, V{"abc123", "abc123", ""}},
        ExecCase{"a+?", "aaa", false, V{"a"}},
        ExecCase{"x(a{2,3})", "xaaaa", false, V{"xaaa", "aaa"}},
        ExecCase{"x(a{2,3}?)", "xaaaa", false, V{"xaa", "aa"}},
        ExecCase{"x(a{2,})", "xaaaaa", false, V{"xaaaaa", "aaaaa"}},
        ExecCase{"^a{2}$", "aaa", false, std::nullopt},
        // Search: the first position that matches.
        ExecCase{"b+", "aabbbc", false, V{"bbb"}}, ExecCase{"^b", "ab", false, std::nullopt},
        ExecCase{"a$", "aba", false, V{"a"}},
        // A repetition beyond the minimum must consume; groups reset per repetition.
        ExecCase{"(a*)*", "b", false, V{"", U}}, ExecCase{"(a*)+", "b", false, V{"", ""}},
        ExecCase{"(?:(a)|b)+", "ab", false, V{"ab", U}},
        ExecCase{"(?:(a)|(b))+", "ab", false, V{"ab", U, "b"}},
        ExecCase{"^(?:a?b?"
                 "?)*$",
                 "ab", false, V{"ab"}},
        ExecCase{"^(?:(a?)b?"
                 "?)*?c",
                 "aac", false, V{"aac", "a"}},
        ExecCase{"(?:a|())*b", "aab", false, V{"aab", U}},
        ExecCase{"^(?:()|a)+$", "aa", false, V{"aa", U}},
        ExecCase{"^(?:(?:a|)*|b)*$", "ab", false, V{"ab"}},
        // Classes in the unicodeSets syntax.
        ExecCase{"^[[a-z]--a]$", "a", false, std::nullopt},
        ExecCase{"^[[a-z]--a]$", "z", false, V{"z"}},
        ExecCase{"^[\\d&&[0-1]]$", "0", false, V{"0"}},
        ExecCase{"^[\\d&&[0-1]]$", "3", false, std::nullopt},
        ExecCase{"^[^\\/]+$", "a/b", false, std::nullopt},
        ExecCase{"^[]$", "a", false, std::nullopt}, ExecCase{"^[\\-\\&]+$", "-&", false, V{"-&"}},
        ExecCase{"^\\p{Lu}+$", "ÀB", false, V{"ÀB"}},
        ExecCase{"^\\P{Lu}$", "B", false, std::nullopt},
        ExecCase{"^\\p{Script=Greek}$", "λ", false, V{"λ"}},
        ExecCase{"^[\\p{L}--\\p{Ll}]$", "a", false, std::nullopt},
        ExecCase{"^\\w\\W\\s\\S\\d\\D$", "a- x1y", false, V{"a- x1y"}},
        // Code points, not bytes or UTF-16 units.
        ExecCase{"^.$", "🚲", false, V{"🚲"}}, ExecCase{"^\\u{1F6B2}$", "🚲", false, V{"🚲"}},
        ExecCase{"^\\uD83D\\uDEB2$", "🚲", false, V{"🚲"}}, ExecCase{"^[🚲-🚴]$", "🚳", false, V{"🚳"}},
        ExecCase{"^\\x41\\u0042\\cJ$", "AB\n", false, V{"AB\n"}},
        ExecCase{"^\\x41\\u0042\\t$", "AB\t", false, V{"AB\t"}},
        // Assertions.
        ExecCase{"\\bfoo\\b", "a foo b", false, V{"foo"}},
        ExecCase{"\\Boo\\B", "afoob", false, V{"oo"}},
        ExecCase{"\\bfoo", "afoo", false, std::nullopt},
        // Case-insensitive matching folds both sides; complements stay folded.
        ExecCase{"^/foo/bar$", "/FOO/Bar", true, V{"/FOO/Bar"}},
        ExecCase{"^caf\\u00C9$", "CAFé", true, V{"CAFé"}},
        ExecCase{"^[^a]$", "A", true, std::nullopt}, ExecCase{"^[a-c]+$", "AbC", true, V{"AbC"}},
        ExecCase{"^\\W$", "S", true, std::nullopt}, ExecCase{"^k$", "\u212A", true, V{"\u212A"}},
        ExecCase{"^\\w$", "\u017F", true, V{"\u017F"}},
        ExecCase{"^\\w$", "\u017F", false, std::nullopt},
        ExecCase{"^\\P{Lu}$", "A", true, std::nullopt},
        // Malformed UTF-8 in the input reads as U+FFFD.
        ExecCase{"^a\\uFFFDb$",
                 "a\xFF"
                 "b",
                 false,
                 V{"a\xFF"
                   "b"}}));

// Names do not change the numbering: year is group 1 and m is group 2. The pattern has no anchor,
// so the search passes over "on " and the match begins at offset 3.
TEST(UrlPatternRegex, NamedGroupsCaptureLikeOthers) {
  EXPECT_EQ(run("(?<year>\\d{4})-(?<m>\\d\\d)", "on 2024-05"), (V{"2024-05", "2024", "05"}));
}

// A pattern that must not compile, with the exact message expected for it.
struct ErrorCase {
  const char* pattern;
  const char* error;
};

class UrlPatternRegexError : public testing::TestWithParam<ErrorCase> {};

TEST_P(UrlPatternRegexError, RefusedWithReason) {
  auto re = regex::PatternRegex::compile(GetParam().pattern);
  // ASSERT, because message() is read next and belongs to a failed result.
  ASSERT_FALSE(re.ok()) << GetParam().pattern;
  // The whole text is compared, so rewording a message in the engine means changing the table
  // below.
  EXPECT_EQ(re.message(), GetParam().error) << GetParam().pattern;
}

// Related limits have separate messages. a{100001} is refused for the bound itself, whereas
// (?:a{1000}){1000} has acceptable bounds but would multiply to 1,000,000 copies of a, so its size
// is refused. A range cannot stand directly beside a set operator: [a-z&&b] fails here, while the
// nested form [[a-z]--a] is accepted in the matching table above. The last case has balanced
// parentheses, so nothing but its depth can be at fault.
INSTANTIATE_TEST_SUITE_P(
    UrlPattern, UrlPatternRegexError,
    testing::Values(ErrorCase{"a(?=b)", "lookaround is not supported"},
                    ErrorCase{"a(?!b)", "lookaround is not supported"},
                    ErrorCase{"(?<=b)a", "lookaround is not supported"},
                    ErrorCase{"(?<!b)a", "lookaround is not supported"},
                    ErrorCase{"(a)\\1", "backreferences are not supported"},
                    ErrorCase{"(?<n>a)\\k<n>", "backreferences are not supported"},
                    ErrorCase{"(?i:a)", "invalid group"},
                    ErrorCase{"(?<n>a)(?<n>b)", "duplicate capture group name"},
                    ErrorCase{"\\m", "invalid escape"}, ErrorCase{"\\", "\\ at end of pattern"},
                    ErrorCase{"a{2,1}", "numbers out of order in quantifier"},
                    ErrorCase{"a{2", "incomplete quantifier"},
                    ErrorCase{"{", "lone quantifier brackets"},
                    ErrorCase{"}", "lone quantifier brackets"}, ErrorCase{"]", "lone ']'"},
                    ErrorCase{"a**", "nothing to repeat"}, ErrorCase{"^*", "nothing to repeat"},
                    ErrorCase{"(a", "unterminated group"}, ErrorCase{"a)", "unmatched ')'"},
                    ErrorCase{"[a", "unterminated character class"},
                    ErrorCase{"[z-a]", "range out of order in character class"},
                    ErrorCase{"[(]", "invalid character in character class"},
                    ErrorCase{"[a-]", "invalid character in character class"},
                    ErrorCase{"[a&&&b]", "invalid set operation in character class"},
                    ErrorCase{"[a-z&&b]", "invalid set operation in character class"},
                    ErrorCase{"[ab--c]", "invalid set operation in character class"},
                    ErrorCase{"[a--b&&c]", "invalid set operation in character class"},
                    ErrorCase{"[\\q{abc}]", "class string disjunctions are not supported"},
                    ErrorCase{"\\p{Nope}", "invalid property name"},
                    ErrorCase{"\\p{RGI_Emoji}", "properties of strings are not supported"},
                    ErrorCase{"\\u{110000}", "invalid unicode escape"},
                    ErrorCase{"a{100001}", "quantifier bound too large"},
                    ErrorCase{"(?:a{1000}){1000}", "regular expression too large"},
                    ErrorCase{"((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                              "((a)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))",
                              "pattern nested too deeply"}));

TEST(UrlPatternRegex, CaptureGroupCountIsBounded) {
  std::string pattern;
  // 64 groups are the most that compile, not counting the whole match; the 65th is refused below.
  // Testing both sides of the limit catches an error by one in either direction.
  for (int i = 0; i < 64; ++i) pattern += "(a)";
  EXPECT_TRUE(regex::PatternRegex::compile(pattern).ok());
  auto re = regex::PatternRegex::compile(pattern + "(a)");
  ASSERT_FALSE(re.ok());
  EXPECT_EQ(re.message(), "too many capturing groups");
}

TEST(UrlPatternRegex, DeepClassNestingIsRefused) {
  // The brackets are balanced, 200 on each side around one letter, so the pattern is well formed
  // and depth is the reason for refusal. Class nesting needs its own test because the deep case in
  // the error table nests groups.
  std::string pattern(200, '[');
  pattern += 'a';
  pattern += std::string(200, ']');
  auto re = regex::PatternRegex::compile(pattern);
  ASSERT_FALSE(re.ok());
  EXPECT_EQ(re.message(), "pattern nested too deeply");
}

// Patterns that make a backtracking matcher take exponential time or recurse
// once per input character: here they finish, and the answer is right.
TEST(UrlPatternRegex, HostileInputsStayLinear) {
  // Long enough that exponential work would never finish, and that one stack frame for each
  // character could exhaust the stack.
  const std::string as(100000, 'a');
  // Both stars can share out the same run of a's in very many ways. Without a final b, a
  // backtracking matcher tries them all before it can say no.
  auto nested = regex::PatternRegex::compile("^(a*)*b$");
  ASSERT_TRUE(nested.ok());
  EXPECT_FALSE(nested->test(as));
  // The same input with its b must match, so a matcher that simply gave up on long input would
  // fail here.
  EXPECT_TRUE(nested->test(as + "b"));

  // Here the ambiguity is in the alternatives: each a can go to either branch of the first group,
  // or alone or in pairs to the second. The closing "!" makes all of those ways fail at the very
  // end.
  auto alternation = regex::PatternRegex::compile("^(?:a|a)*(?:a|aa)*$");
  ASSERT_TRUE(alternation.ok());
  EXPECT_TRUE(alternation->test(as));
  EXPECT_FALSE(alternation->test(as + "!"));

  // The shape of a URL pattern with a repeated segment, followed by a literal x that the lazy
  // segments could also swallow. exec is used rather than test, so tracking captures over a long
  // input is covered too.
  auto segments = regex::PatternRegex::compile(R"(^((?:[^\/]+?)(?:\/(?:[^\/]+?))*)x$)");
  ASSERT_TRUE(segments.ok());
  std::string path;
  for (int i = 0; i < 20000; ++i) path += "ab/";
  // The path is 20,000 times "ab/", 60,000 bytes, so the input ends in "/cx".
  auto caps = segments->exec(path + "cx");
  ASSERT_TRUE(caps.has_value());
  // Group 1 must take the final c and leave the x to the literal, so it ends one past the path, at
  // offset 60,001.
  EXPECT_EQ((*caps)[1]->second, path.size() + 1);
}

}  // namespace
}  // namespace vq
