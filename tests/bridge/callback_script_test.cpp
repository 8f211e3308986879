/*
 * Checks the scripts that hand a command's answer to the page's callbacks. Some tests compare the
 * script text; others run it in Node and compare the callback id and the value that arrive, so
 * escaping is judged by its effect. Of the two ids given to response_script, the first gets
 * results and the second gets errors.
 */
#include "bridge/callback_script.h"

#include <gtest/gtest.h>

#include <string>

#include "node_eval.h"

namespace vq::bridge {
namespace {

using testing::run_in_node;

// A JSON object of about `size` bytes whose strings hold every character
// that needs care inside a single-quoted JavaScript literal.
nlohmann::json awkward_object(std::size_t size) {
  nlohmann::json value = nlohmann::json::object();
  const std::string tricky =
      "it's a \\ back\"slash\n new line \r \t \xE2\x80\xA8 \xE2\x80\xA9 </script>";
  // The whole value is dumped again each round, so the loop stops at the first entry that brings
  // the text to the wanted size or past it.
  for (std::size_t i = 0; value.dump().size() < size; ++i) {
    value["key" + std::to_string(i)] = tricky + std::to_string(i);
  }
  return value;
}

TEST(CallbackScript, JsonParseRuleBySizeAndFirstByte) {
  // The frame around the x's takes 8 bytes, so n must be at least 8 or the unsigned subtraction
  // wraps.
  auto object_of = [](std::size_t n) {  // {"a":"xxx"} of exactly n bytes
    return "{\"a\":\"" + std::string(n - 8, 'x') + "\"}";
  };
  struct Case {
    std::string text;
    bool parsed;
  };
  // Two conditions must both hold for the JSON.parse form: more than 10240 bytes, and a first byte
  // of { or [. The first two cases sit on either side of the limit.
  const std::vector<Case> cases = {
      {object_of(10240), false},
      {object_of(10241), true},
      {"[" + std::string(20000, '1') + "]", true},
      {"\"" + std::string(20000, 'x') + "\"", false},  // a long string stays plain
      {" " + object_of(20000), false},                 // only the first byte counts
      {std::string(20000, '1'), false},
      {"{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12) + "... (" + std::to_string(c.text.size()) + " bytes)");
    std::string expression = json_expression(c.text);
    if (c.parsed) {
      EXPECT_TRUE(expression.starts_with("JSON.parse('"));
    } else {
      EXPECT_EQ(expression, c.text);
    }
  }
}

TEST(CallbackScript, EscapedJsonParseFormYieldsTheSameValue) {
  nlohmann::json compact = awkward_object(20 * 1024);
  std::string pretty = compact.dump(2, ' ', false);  // CR/LF between tokens, raw U+2028
  std::string script_compact = response_script(7, 8, JsonResult{compact.dump()});
  std::string script_pretty = response_script(7, 8, JsonResult{pretty});
  EXPECT_TRUE(script_compact.starts_with("window.__QUARN_INTERNALS__.runCallback(7, JSON.parse('"));
  EXPECT_TRUE(script_pretty.starts_with("window.__QUARN_INTERNALS__.runCallback(7, JSON.parse('"));

  auto node = run_in_node({script_compact, script_pretty});
  ASSERT_TRUE(node.ok) << node.error;
  ASSERT_EQ(node.calls.size(), 2u);
  for (const auto& call : node.calls) {
    EXPECT_EQ(call["id"], 7);
    // Compared as parsed values, so the pretty text's extra whitespace makes no difference.
    EXPECT_EQ(call["data"], compact);
  }
}

TEST(CallbackScript, LongErrorStringIsDeliveredPlain) {
  // Over the 10240-byte limit, but as JSON it starts with a quote, so it stays a plain literal.
  std::string message(20 * 1024, 'e');
  message += " with 'quotes', \\ and \xE2\x80\xA8";
  std::string script = response_script(1, 2, error_response(message));
  EXPECT_EQ(script.find("JSON.parse"), std::string::npos);

  auto node = run_in_node({script});
  ASSERT_TRUE(node.ok) << node.error;
  ASSERT_EQ(node.calls.size(), 1u);
  EXPECT_EQ(node.calls[0]["id"], 2);  // the error callback
  EXPECT_EQ(node.calls[0]["data"], message);
}

TEST(CallbackScript, ResultKinds) {
  EXPECT_EQ(response_script(3, 4, JsonResult{"null"}),
            "window.__QUARN_INTERNALS__.runCallback(3, null)");
  // The values sit where the decimal length changes: 9 to 10 and 99 to 100, with both ends of the
  // byte range.
  EXPECT_EQ(response_script(3, 4, BytesResult{{0, 9, 10, 99, 100, 255}}),
            "window.__QUARN_INTERNALS__.runCallback(3, [0,9,10,99,100,255])");
  EXPECT_EQ(response_script(3, 4, BytesResult{}), "window.__QUARN_INTERNALS__.runCallback(3, [])");
  EXPECT_EQ(response_script(3, 4, error_response("Command x not found")),
            "window.__QUARN_INTERNALS__.runCallback(4, \"Command x not found\")");
  // The largest 32-bit id; formatted as a signed number it would come out as -1.
  EXPECT_EQ(response_script(4294967295u, 0, JsonResult{"1"}),
            "window.__QUARN_INTERNALS__.runCallback(4294967295, 1)");

  nlohmann::json error_object = {{"code", 1}, {"text", "x\xE2\x80\xA8y"}};
  std::vector<std::uint8_t> bytes(2000);
  // i * 7 wraps at 256, and since 7 is odd the first 256 entries take every byte value once.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  auto node = run_in_node({response_script(5, 6, JsonResult{R"({"ok":[1,"two",null]})"}),
                           response_script(5, 6, BytesResult{bytes}),
                           response_script(5, 6, ErrorResult{error_object})});
  ASSERT_TRUE(node.ok) << node.error;
  ASSERT_EQ(node.calls.size(), 3u);
  EXPECT_EQ(node.calls[0]["data"], nlohmann::json::parse(R"({"ok":[1,"two",null]})"));
  EXPECT_EQ(node.calls[1]["data"], nlohmann::json(bytes));
  EXPECT_EQ(node.calls[2]["id"], 6);
  EXPECT_EQ(node.calls[2]["data"], error_object);
}

}  // namespace
}  // namespace vq::bridge
