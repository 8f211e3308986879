#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/describe.h"
#include "json/read.h"
#include "json/text.h"

namespace vq::json {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// One JSON text read as the program reads all outside JSON: how messages
// name its value (or the reading error), the text it is written back as,
// and the keys it gives twice.
TEST(JsonWording, ReadDescribeAndWriteBack) {
  struct Case {
    std::string text;
    std::string described;  // describe_value(), or "error: " and the message
    std::string written;    // dump() of the value read
    std::vector<std::string> duplicates = {};
  };
  const Case cases[] = {
      // Numbers: a float keeps its decimal point; integers of either sign and
      // past i64 are integers; past u64 the reader has only a double.
      {"2.0", "floating point `2.0`", "2.0"},
      {"1.5", "floating point `1.5`", "1.5"},
      {"-0.0", "floating point `-0.0`", "-0.0"},
      {"1e300", "floating point `1e+300`", "1e+300"},
      {"5", "integer `5`", "5"},
      {"-1", "integer `-1`", "-1"},
      {"-9223372036854775808", "integer `-9223372036854775808`", "-9223372036854775808"},
      {"18446744073709551615", "integer `18446744073709551615`", "18446744073709551615"},
      {"18446744073709551616", "floating point `18446744073709551616.0`", "1.8446744073709552e+19"},
      // Strings: quoted in the debugging notation; JSON escapes when written.
      {R"("x")", R"(string "x")", R"("x")"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")", R"("a\"b\\c")"},
      {R"("\n\r\t\u0000\u0001\b\f\u001f\u007f")", R"(string "\n\r\t\0\u{1}\u{8}\u{c}\u{1f}\u{7f}")",
       "\"\\n\\r\\t\\u0000\\u0001\\b\\f\\u001f\x7f\""},
      {R"("é ☃ 😀 \u00e9")", R"(string "é ☃ 😀 é")", R"("é ☃ 😀 é")"},
      // The other kinds.
      {"true", "boolean `true`", "true"},
      {"false", "boolean `false`", "false"},
      {"null", "null", "null"},
      {" [1, [2]] ", "sequence", "[1,[2]]"},
      {"[]", "sequence", "[]"},
      {R"({"b": {}, "a": []})", "map", R"({"a":[],"b":{}})"},
      // Nesting: 128 arrays or objects open at once, and no more.
      {nested(128), "sequence", nested(128)},
      {nested(129), "error: recursion limit exceeded", ""},
      {R"({"a":)" + nested(128) + "}", "error: recursion limit exceeded", ""},
      // Whichever problem comes first is the one reported.
      {"[x" + nested(200),
       "error: parse error at line 1, column 2: syntax error while parsing "
       "value - invalid literal; last read: '[x'",
       ""},
      {nested(200) + "x", "error: recursion limit exceeded", ""},
      // Keys given twice: the last value stays, and the keys' JSON pointers
      // are recorded, with '~' and '/' escaped.
      {R"({"a": 1, "a": 2})", "map", R"({"a":2})", {"/a"}},
      {R"({"x": [{"k": 1}, {"k": 1, "k": {"n": 2}}], "y/~": {"z": 0, "z": [1], "z": 2}})",
       "map",
       R"({"x":[{"k":1},{"k":{"n":2}}],"y/~":{"z":2}})",
       {"/x/1/k", "/y~1~0/z"}},
      {R"([1, [2, {"a": [{"b": 0, "b": 1}]}]])",
       "sequence",
       R"([1,[2,{"a":[{"b":1}]}]])",
       {"/1/1/a/0/b"}},
      {R"({"a": {"b": 1}, "b": 2})", "map", R"({"a":{"b":1},"b":2})"},  // same key, two objects
      // Syntax errors carry the parser's text without its exception id.
      {R"({"a": 1,})",
       "error: parse error at line 1, column 9: syntax error while parsing object key - unexpected "
       "'}'; expected string literal",
       ""},
      {"1 2",
       "error: parse error at line 1, column 3: syntax error while parsing value - unexpected "
       "number literal; expected end of input",
       ""},
      {"// note\n1",
       "error: parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '/'",
       ""},
      {"",
       "error: parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal",
       ""},
      {"\"\xFF\"",
       "error: parse error at line 1, column 2: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"\xFF'",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 80) + "..." : c.text);
    auto doc = parse_document(c.text);
    auto value = parse(c.text);
    ASSERT_EQ(doc.ok(), value.ok());
    if (!doc) {
      EXPECT_EQ("error: " + doc.message(), c.described);
      EXPECT_EQ(value.message(), doc.message());
      continue;
    }
    EXPECT_EQ(describe_value(doc->value), c.described);
    EXPECT_EQ(dump(doc->value), c.written);
    EXPECT_EQ(std::vector<std::string>(doc->duplicate_keys.begin(), doc->duplicate_keys.end()),
              c.duplicates);
    EXPECT_EQ(*value, doc->value);
  }
}

TEST(JsonWording, ReaderMessages) {
  EXPECT_EQ(invalid_type("x", "u32").message, R"(invalid type: string "x", expected u32)");
  EXPECT_EQ(invalid_value(300, "u8").message, "invalid value: integer `300`, expected u8");
  EXPECT_EQ(invalid_length(3, "a tuple of size 2").message,
            "invalid length 3, expected a tuple of size 2");
  EXPECT_EQ(unknown_variant("loud", "one of `quiet`").message,
            "unknown variant `loud`, expected one of `quiet`");
  EXPECT_EQ(missing_field("url").message, "missing field `url`");
  EXPECT_EQ(duplicate_field("version").message, "duplicate field `version`");
  // Values the program makes itself, never read from text.
  EXPECT_EQ(dump(std::string("a\xFFz")), "\"a\xEF\xBF\xBDz\"");
  EXPECT_EQ(describe_value(nlohmann::json::binary({1, 2})), "byte array");
}

// Reading typed values: the bounds of each integer type, and which JSON
// kinds each type takes.
TEST(JsonRead, TypesAndBounds) {
  auto message = [](auto result) { return result ? std::string("ok") : result.message(); };
  EXPECT_EQ(message(read<std::uint8_t>(255)), "ok");
  EXPECT_EQ(message(read<std::uint8_t>(256)), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(message(read<std::int8_t>(-128)), "ok");
  EXPECT_EQ(message(read<std::int8_t>(-129)), "invalid value: integer `-129`, expected i8");
  EXPECT_EQ(message(read<std::uint32_t>(-1)), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(message(read<std::int64_t>(9223372036854775808u)),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(message(read<std::uint64_t>(18446744073709551615u)), "ok");
  EXPECT_EQ(message(read<std::int32_t>(2.0)), "invalid type: floating point `2.0`, expected i32");
  EXPECT_EQ(read<double>(3).value(), 3.0);  // integers are numbers too
  EXPECT_EQ(message(read<float>("1")), R"(invalid type: string "1", expected f32)");
  EXPECT_EQ(message(read<bool>(0)), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(message(read<std::string>(nullptr)), "invalid type: null, expected a string");
  EXPECT_EQ(read<std::optional<int>>(nullptr).value(), std::nullopt);
  EXPECT_EQ(message(read<std::vector<std::uint16_t>>(nlohmann::json{1, "x"})),
            R"(invalid type: string "x", expected u16)");
  EXPECT_EQ(message(read<std::map<std::string, int>>(nlohmann::json::array())),
            "invalid type: sequence, expected a map");
  EXPECT_EQ((read<std::map<std::string, int>>(nlohmann::json{{"a", 1}}).value()),
            (std::map<std::string, int>{{"a", 1}}));
}

}  // namespace
}  // namespace vq::json
