/*
 * Checks parse_rfc3339 and format_rfc3339 together and against fixed values. The round-trip tests
 * go through reformat, which parses a text and prints the result, so one expected string covers
 * both directions. Other tests look at the parsed OffsetDateTime, its Unix seconds and the message
 * for each kind of bad text. The last test sets fields by hand, since the formatter must also
 * refuse values that did not come from a parse.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

namespace vq::base {
namespace {

// A failure in either step comes back as prefixed text, so the caller's comparison shows which
// step failed and why.
std::string reformat(std::string_view text) {
  auto parsed = parse_rfc3339(text);
  if (!parsed.ok()) return "parse error: " + parsed.message();
  auto formatted = format_rfc3339(*parsed);
  if (!formatted.ok()) return "format error: " + formatted.message();
  return *formatted;
}

// These texts already have the printed form: a fraction of zero, three, six or nine digits, and Z
// for a zero offset. The leap second in 2024-07-01T01:59:60+02:00 is accepted because in UTC it is
// 2024-06-30T23:59:60.
TEST(Rfc3339, CanonicalTextsRoundTripUnchanged) {
  for (const char* text : {
           "2024-05-01T10:00:00+02:00",
           "2024-05-01T10:00:00Z",
           "2024-05-01T10:00:00-05:30",
           "2024-05-01T10:00:00.123Z",
           "2024-05-01T10:00:00.123456Z",
           "2024-05-01T10:00:00.123456789+01:00",
           "2024-05-01T10:00:00.000000001Z",
           "2024-02-29T12:00:00Z",
           "2000-02-29T00:00:00Z",
           "0000-01-01T00:00:00Z",
           "9999-12-31T23:59:59.999999999+23:59",
           "0001-01-01T00:00:00-23:59",
           // Leap seconds where one can be inserted: the last UTC second of a month.
           "2016-12-31T23:59:60Z",
           "1990-12-31T15:59:60-08:00",
           "2024-07-01T01:59:60+02:00",
       }) {
    EXPECT_EQ(reformat(text), text);
  }
}

TEST(Rfc3339, OtherSpellingsFormatCanonically) {
  struct Case {
    const char* input;
    const char* output;
  };
  // The shortest group of three, six or nine digits that keeps the value is printed: .5 becomes
  // .500, .120000 becomes .120 and .1234 becomes .123400.
  const Case cases[] = {
      {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
      {"2024-05-01 10:00:00Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.0Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500Z"},
      {"2024-05-01T10:00:00.120000Z", "2024-05-01T10:00:00.120Z"},
      {"2024-05-01T10:00:00.1234Z", "2024-05-01T10:00:00.123400Z"},
      {"2024-05-01T10:00:00.1234567Z", "2024-05-01T10:00:00.123456700Z"},
      // Beyond nanoseconds: dropped, not rounded.
      {"2024-05-01T10:00:00.9999999999999Z", "2024-05-01T10:00:00.999999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(reformat(c.input), c.output) << c.input;
}

TEST(Rfc3339, KeepsOffsetAndFractionAsFields) {
  auto v = parse_rfc3339("2024-05-01T10:20:30.25-02:30");
  ASSERT_TRUE(v.ok()) << v.message();
  // The fraction .25 is 250,000,000 nanoseconds, and -02:30 is -(2 * 60 + 30) = -150 minutes. The
  // hour stays local.
  const OffsetDateTime expected{2024, 5, 1, 10, 20, 30, 250'000'000, -150};
  EXPECT_EQ(*v, expected);
}

TEST(Rfc3339, UnixSecondsAccountForTheOffset) {
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z")->unix_seconds(), 0);
  EXPECT_EQ(parse_rfc3339("2024-05-01T10:00:00+02:00")->unix_seconds(), 1714550400);
  EXPECT_EQ(parse_rfc3339("2024-05-01T08:00:00Z")->unix_seconds(), 1714550400);
  EXPECT_EQ(parse_rfc3339("1969-12-31T23:59:59Z")->unix_seconds(), -1);
  // Second 60 counts as one past 59, so 23:59:60 UTC gives the same number as
  // 1991-01-01T00:00:00Z.
  EXPECT_EQ(parse_rfc3339("1990-12-31T15:59:60-08:00")->unix_seconds(), 662688000);
}

TEST(Rfc3339, RejectsWithSpecificMessages) {
  constexpr const char* kInvalid = "input contains invalid characters";
  constexpr const char* kShort = "premature end of input";
  constexpr const char* kRange = "input is out of range";
  constexpr const char* kTrailing = "trailing input";
  struct Case {
    const char* text;
    const char* error;
  };
  // A text that ends too early is short, a wrong character is invalid, and a well-formed text with
  // an impossible value is out of range.
  const Case cases[] = {
      {"yesterday", kInvalid},
      {"", kShort},
      {"2024", kShort},
      {"2024-05-01", kShort},
      {"2024-05-01T10:00", kShort},
      {"2024-05-01T10:00:00", kShort},
      {"2024-05-01T10:00:00.", kShort},
      {"2024-05-01T10:00:00+02", kShort},
      {"2024-05-01T10:00:00+02:0", kShort},
      {"24-05-01T10:00:00Z", kInvalid},
      {"2024-5-01T10:00:00Z", kInvalid},
      {"2024/05/01T10:00:00Z", kInvalid},
      {"2024-05-01X10:00:00Z", kInvalid},
      {"2024-05-01T10:00:00.Z", kInvalid},
      {"2024-05-01T10:00:00+0200", kInvalid},
      {"2024-05-01T10:00:00 Z", kInvalid},
      {"2024-05-01T10:00:00GMT", kInvalid},
      {"+2024-05-01T10:00:00Z", kInvalid},
      {"2024-05-01T10:00:00Zjunk", kTrailing},
      {"2024-05-01T10:00:00+02:00 ", kTrailing},
      {"2024-02-30T00:00:00Z", kRange},
      {"2023-02-29T00:00:00Z", kRange},
      {"1900-02-29T00:00:00Z", kRange},
      {"2024-04-31T00:00:00Z", kRange},
      {"2024-00-10T00:00:00Z", kRange},
      {"2024-13-01T00:00:00Z", kRange},
      {"2024-01-00T00:00:00Z", kRange},
      {"2024-01-01T24:00:00Z", kRange},
      {"2024-01-01T00:60:00Z", kRange},
      {"2024-01-01T00:00:61Z", kRange},
      {"2024-01-01T00:00:60Z", kRange},       // not the end of a month
      {"2016-12-31T23:58:60Z", kRange},       // not the last minute
      {"2024-06-30T23:59:60+01:00", kRange},  // 22:59:60 in UTC
      {"2024-05-01T10:00:00+24:00", kRange},
      {"2024-05-01T10:00:00+02:60", kRange},
  };
  for (const auto& c : cases) {
    auto v = parse_rfc3339(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.message(), c.error) << c.text;
  }
}

TEST(Rfc3339, FormatRefusesValuesOutsideTheGrammar) {
  auto fails = [](OffsetDateTime v) { return !format_rfc3339(v).ok(); };
  const OffsetDateTime good{2024, 5, 1, 10, 0, 0, 0, 0};
  // The unchanged value must format, or the failures below would not prove that the one changed
  // field caused them.
  ASSERT_FALSE(fails(good));
  auto with = [&](auto change) {
    OffsetDateTime v = good;
    change(v);
    return v;
  };
  EXPECT_TRUE(fails(with([](auto& v) { v.year = 10000; })));
  EXPECT_TRUE(fails(with([](auto& v) { v.year = -1; })));
  EXPECT_TRUE(fails(with([](auto& v) { v.month = 13; })));
  EXPECT_TRUE(fails(with([](auto& v) { v.day = 32; })));
  EXPECT_TRUE(fails(with([](auto& v) { v.hour = 24; })));
  // At 10:00 UTC there is no leap second, so 60 is refused here although the round-trip test
  // prints it at a month's end.
  EXPECT_TRUE(fails(with([](auto& v) { v.second = 60; })));
  EXPECT_TRUE(fails(with([](auto& v) { v.nanosecond = 1'000'000'000; })));
  // The limit is 23:59, or 1439 minutes, in either direction.
  EXPECT_TRUE(fails(with([](auto& v) { v.offset_minutes = 1440; })));
  EXPECT_TRUE(fails(with([](auto& v) { v.offset_minutes = -1440; })));
}

}  // namespace
}  // namespace vq::base
