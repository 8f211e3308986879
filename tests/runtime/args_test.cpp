/*
 * Checks how command arguments are read from a request whose body is either parsed JSON or raw
 * bytes. Two helpers build requests that share a command name and differ only in the body, and the
 * tests pass them with a key to the required or the optional reader. A read yields a result
 * holding either the typed value or a message, and the messages are compared in full, so any
 * change of wording in the reader shows up here.
 */
#include "runtime/args.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vq::runtime {
namespace {

// The text must be valid JSON, because parse throws on malformed input and the test would end
// before any argument is read.
runtime::CommandRequest json_request(const char* json) {
  runtime::CommandRequest r;
  r.command = "open_url";
  r.body = nlohmann::json::parse(json);
  return r;
}

// The three bytes are never inspected; what matters is that the body holds a byte vector and not
// JSON, so there is no key to look up.
runtime::CommandRequest bytes_request() {
  runtime::CommandRequest r;
  r.command = "open_url";
  r.body = std::vector<uint8_t>{1, 2, 3};
  return r;
}

struct ErrorCase {
  const char* body;  // nullptr: a bytes payload
  const char* expected;
};

// Required u32 argument "code": every failure text the page can see.
TEST(RequiredArg, FailureTexts) {
  // The rows run from no JSON at all, through a missing key, to a value of the wrong type or
  // range. Keys are case sensitive, so "Code" does not satisfy "code", and an array body counts as
  // missing the key. 4294967296 is 2^32, one past the largest u32, and is an invalid value, while
  // 2.0 is an invalid type although it is whole, because the parser stores it as floating point.
  const ErrorCase cases[] = {
      {nullptr,
       "invalid args `code` for command `open_url`: command open_url expected a value for key code "
       "but the IPC call used a bytes payload"},
      {R"({})",
       "invalid args `code` for command `open_url`: command open_url missing required key code"},
      {R"({"Code": 1})",
       "invalid args `code` for command `open_url`: command open_url missing required key code"},
      {R"([1])",
       "invalid args `code` for command `open_url`: command open_url missing required key code"},
      {R"({"code": "x"})",
       "invalid args `code` for command `open_url`: invalid type: string \"x\", expected u32"},
      {R"({"code": null})",
       "invalid args `code` for command `open_url`: invalid type: null, expected u32"},
      {R"({"code": -1})",
       "invalid args `code` for command `open_url`: invalid value: integer `-1`, expected u32"},
      {R"({"code": 4294967296})",
       "invalid args `code` for command `open_url`: invalid value: integer `4294967296`, expected "
       "u32"},
      {R"({"code": 1.5})",
       "invalid args `code` for command `open_url`: invalid type: floating point `1.5`, expected "
       "u32"},
      {R"({"code": 2.0})",
       "invalid args `code` for command `open_url`: invalid type: floating point `2.0`, expected "
       "u32"},
      {R"({"code": true})",
       "invalid args `code` for command `open_url`: invalid type: boolean `true`, expected u32"},
      {R"({"code": [1]})",
       "invalid args `code` for command `open_url`: invalid type: sequence, expected u32"},
      {R"({"code": {}})",
       "invalid args `code` for command `open_url`: invalid type: map, expected u32"},
  };
  for (const auto& c : cases) {
    // The bytes row has a null body, so it needs a printable name of its own in the trace.
    SCOPED_TRACE(c.body ? c.body : "<bytes>");
    auto result = runtime::arg<uint32_t>(c.body ? json_request(c.body) : bytes_request(), "code");
    // Stops at the first row that unexpectedly succeeds, since the message compared next only
    // means something for a failure.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), c.expected);
  }
}

TEST(RequiredArg, ReadsValuesOfEachKind) {
  // The numbers sit on the edges of their types: 4294967295 is 2^32 - 1 and -2147483648 is -2^31,
  // so both must still be accepted.
  auto r = json_request(
      R"({"code": 4294967295, "neg": -2147483648, "url": "https://x/", "flag": false,
          "ratio": 3, "list": ["a", "b"], "any": {"k": [1]}, "map": {"a": 1}})");
  EXPECT_EQ(runtime::arg<uint32_t>(r, "code").value(), 4294967295u);
  EXPECT_EQ(runtime::arg<int32_t>(r, "neg").value(), INT32_MIN);
  EXPECT_EQ(runtime::arg<std::string>(r, "url").value(), "https://x/");
  EXPECT_EQ(runtime::arg<bool>(r, "flag").value(), false);
  EXPECT_EQ(runtime::arg<double>(r, "ratio").value(), 3.0);  // integers are numbers too
  EXPECT_EQ(runtime::arg<std::vector<std::string>>(r, "list").value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(runtime::arg<nlohmann::json>(r, "any").value(), nlohmann::json::parse(R"({"k": [1]})"));
  // The extra parentheses keep the comma between the map's template arguments from splitting the
  // macro's arguments.
  EXPECT_EQ((runtime::arg<std::map<std::string, int>>(r, "map").value()),
            (std::map<std::string, int>{{"a", 1}}));
}

TEST(RequiredArg, ReaderMessagesForOtherTypes) {
  struct Case {
    const char* body;
    // A lambda without captures converts to this plain function pointer, which lets each row
    // choose its own target type while one loop runs them all.
    std::string (*read)(const runtime::CommandRequest&);
    const char* reason;
  };
  // The integers lie just outside their types: 256 is one above the u8 maximum of 255, -129 one
  // below the i8 minimum of -128, and 9223372036854775808 is 2^63, one above the i64 maximum.
  // Strings are quoted back in escaped form, so a quote and a newline inside the value stay
  // visible on one line.
  const Case cases[] = {
      {R"({"v": 1})",
       [](const runtime::CommandRequest& r) { return runtime::arg<std::string>(r, "v").message(); },
       "invalid type: integer `1`, expected a string"},
      {R"({"v": "a\"b\n"})", [](const CommandRequest& r) { return arg<bool>(r, "v").message(); },
       "invalid type: string \"a\\\"b\\n\", expected a boolean"},
      {R"({"v": 256})",
       [](const runtime::CommandRequest& r) { return runtime::arg<uint8_t>(r, "v").message(); },
       "invalid value: integer `256`, expected u8"},
      {R"({"v": 9223372036854775808})",
       [](const runtime::CommandRequest& r) { return runtime::arg<int64_t>(r, "v").message(); },
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"v": -129})",
       [](const runtime::CommandRequest& r) { return runtime::arg<int8_t>(r, "v").message(); },
       "invalid value: integer `-129`, expected i8"},
      {R"({"v": "1"})",
       [](const runtime::CommandRequest& r) { return runtime::arg<double>(r, "v").message(); },
       "invalid type: string \"1\", expected f64"},
      {R"({"v": "x"})",
       [](const runtime::CommandRequest& r) {
         return runtime::arg<std::vector<int>>(r, "v").message();
       },
       "invalid type: string \"x\", expected a sequence"},
      {R"({"v": [1, "x"]})",
       [](const runtime::CommandRequest& r) {
         // A bad element is reported against the element type, u16 here, and not as a failed
         // sequence; the first element is fine and the second one decides the message.
         return runtime::arg<std::vector<uint16_t>>(r, "v").message();
       },
       "invalid type: string \"x\", expected u16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The prefix is the same for each row because they all read key v of the same command, so the
    // table holds only the reason.
    EXPECT_EQ(c.read(json_request(c.body)),
              std::string("invalid args `v` for command `open_url`: ") + c.reason);
  }
}

TEST(OptionalArg, MissingAndNullAreAbsent) {
  // The outer result is a success and the optional inside it is empty. The required reader turns
  // the same two bodies into errors.
  EXPECT_EQ(runtime::optional_arg<uint32_t>(json_request(R"({})"), "code").value(), std::nullopt);
  EXPECT_EQ(runtime::optional_arg<uint32_t>(json_request(R"({"code": null})"), "code").value(),
            std::nullopt);
  EXPECT_EQ(runtime::optional_arg<uint32_t>(json_request(R"({"code": 7})"), "code").value(), 7u);
}

TEST(OptionalArg, WrongTypeAndBytesStillFail) {
  // Only absence is forgiven. A present value is checked as strictly as a required one, so the
  // quoted "7" is not converted to a number.
  EXPECT_EQ(runtime::optional_arg<uint32_t>(json_request(R"({"code": "7"})"), "code").message(),
            "invalid args `code` for command `open_url`: invalid type: string \"7\", expected u32");
  EXPECT_EQ(runtime::optional_arg<uint32_t>(bytes_request(), "code").message(),
            "invalid args `code` for command `open_url`: command open_url expected a value for key "
            "code but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace vq::runtime
