/*
 * Checks the JSON text messages a page posts as another way to invoke commands.
 * read_script_message turns the text into fields or an error message, and parse_script_message
 * adds the sender's URL and yields one of three results: a request to run, a script that reports
 * the problem in the page's console, or a fatal error. The scripts are run in Node, so the tests
 * judge what they do and not how they are spelled.
 */
#include "bridge/script_message.h"

#include <gtest/gtest.h>

#include "node_eval.h"

namespace vq::bridge {
namespace {

using testing::run_in_node;

// The adjacent raw strings join into one JSON text. The error id is the largest 32-bit value, and
// "extra" is an unknown field that must be ignored.
constexpr const char* kMessage =
    R"({"cmd":"plugin:event|emit","callback":11,"error":4294967295,)"
    R"("options":{"headers":{"Quarn-Channel-Id":"5","X-Other":"y"},"customProtocolIpcBlocked":true},)"
    R"("payload":{"event":"x","payload":[1,2]},"__QUARN_INVOKE_KEY__":"k3y","extra":1})";

TEST(ScriptMessage, ReadsEveryField) {
  auto message = read_script_message(kMessage);
  ASSERT_TRUE(message.ok()) << message.message();
  EXPECT_EQ(message->cmd, "plugin:event|emit");
  EXPECT_EQ(message->callback, 11u);
  EXPECT_EQ(message->error, 4294967295u);
  EXPECT_EQ(message->payload, nlohmann::json::parse(R"({"event":"x","payload":[1,2]})"));
  // Stored as "Quarn-Channel-Id" and found in lower case, so headers from a message follow the
  // same case rule as HTTP ones.
  EXPECT_EQ(message->headers.get("quarn-channel-id"), "5");
  EXPECT_EQ(message->headers.get("X-Other"), "y");
  EXPECT_TRUE(message->custom_protocol_ipc_blocked);
  EXPECT_EQ(message->invoke_key, "k3y");
}

TEST(ScriptMessage, OptionsMayBeAbsent) {
  // Absent, null, an empty object and null members all mean the same defaults: no headers and the
  // flag false. Each non-empty fragment brings its own trailing comma, so it can be spliced in
  // front of the payload.
  for (const char* options : {"", R"("options":null,)", R"("options":{},)",
                              R"("options":{"headers":null,"customProtocolIpcBlocked":null},)"}) {
    SCOPED_TRACE(options);
    std::string text = std::string(R"({"cmd":"c","callback":1,"error":2,)") + options +
                       R"("payload":null,"__QUARN_INVOKE_KEY__":"k"})";
    auto message = read_script_message(text);
    ASSERT_TRUE(message.ok()) << message.message();
    EXPECT_TRUE(message->headers.empty());
    EXPECT_FALSE(message->custom_protocol_ipc_blocked);
    // Null is a valid payload. Leaving the field out is an error, as the failure table below
    // shows.
    EXPECT_TRUE(message->payload.is_null());
  }
}

TEST(ScriptMessage, FailuresCarryTheReaderMessage) {
  // Appended to most rows so that the missing key is not the fault being reported.
  const std::string key = R"("__QUARN_INVOKE_KEY__":"k")";
  // A number of the wrong kind and one out of range read differently: 1.5 is an "invalid type",
  // while -1 and 4294967296 (2^32) are an "invalid value". Unlike the Quarn-Callback header, the
  // id must be a JSON number, so "1" in quotes is refused. The last row is balanced JSON, refused
  // for its 200 levels of nesting.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "parse error at line 1, column 2: syntax error while parsing value"},
      {"[]", "invalid type: sequence, expected struct message"},
      {R"({"callback":1,"error":2,"payload":{},)" + key + "}", "missing field `cmd`"},
      {R"({"cmd":5,"callback":1,"error":2,"payload":{},)" + key + "}",
       "invalid type: integer `5`, expected a string"},
      {R"({"cmd":"c","error":2,"payload":{},)" + key + "}", "missing field `callback`"},
      {R"({"cmd":"c","callback":"1","error":2,"payload":{},)" + key + "}",
       "invalid type: string \"1\", expected u32"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":{},)" + key + "}",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"c","callback":4294967296,"error":2,"payload":{},)" + key + "}",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cmd":"c","callback":1.5,"error":2,"payload":{},)" + key + "}",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"cmd":"c","callback":1,"payload":{},)" + key + "}", "missing field `error`"},
      {R"({"cmd":"c","callback":1,"error":2,)" + key + "}", "missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":[],)" + key + "}",
       "invalid type: sequence, expected struct options"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":{"a":1}},)" + key +
           "}",
       "invalid type: integer `1`, expected a string"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"headers":"a"},)" + key + "}",
       "invalid type: string \"a\", expected a map"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":1},)" +
           key + "}",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})",
       "missing field `__QUARN_INVOKE_KEY__`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"__QUARN_INVOKE_KEY__":null})",
       "invalid type: null, expected a string"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":)" + std::string(200, '[') +
           std::string(200, ']') + "," + key + "}",
       "recursion limit exceeded"},
  };
  for (const auto& [text, expected] : cases) {
    // Cut short because the nesting row alone holds 400 brackets.
    SCOPED_TRACE(text.substr(0, 80));
    auto message = read_script_message(text);
    ASSERT_FALSE(message.ok());
    // Compares a prefix, since the JSON reader adds detail after the part given in the table.
    EXPECT_TRUE(message.message().starts_with(expected)) << message.message();
  }
}

TEST(ScriptMessage, ParseBuildsTheRequest) {
  auto parsed = parse_script_message(kMessage, "https://velquin.app/app?x=1#y");
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed));
  const auto& request = std::get<InvokeRequest>(parsed);
  EXPECT_EQ(request.cmd, "plugin:event|emit");
  EXPECT_EQ(request.callback, 11u);
  EXPECT_EQ(request.error, 4294967295u);
  ASSERT_TRUE(request.origin.has_value());
  // The origin is the sender's whole page URL; path, query and fragment are kept.
  EXPECT_EQ(request.origin->href(), "https://velquin.app/app?x=1#y");
  EXPECT_EQ(std::get<nlohmann::json>(request.body)["event"], "x");
  EXPECT_EQ(request.headers.get("Quarn-Channel-Id"), "5");
  EXPECT_EQ(request.invoke_key, "k3y");
}

TEST(ScriptMessage, WithoutASenderTheRequestHasNoOrigin) {
  // No sender is a different case from a sender whose URL cannot be parsed: this one still gives a
  // request, the other a fatal error.
  auto parsed = parse_script_message(kMessage, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed));
  const auto& request = std::get<InvokeRequest>(parsed);
  EXPECT_FALSE(request.origin.has_value());
  // Still a whole request: the refusal goes to its error callback.
  EXPECT_EQ(request.error, 4294967295u);
}

TEST(ScriptMessage, UnreadableMessageGivesConsoleError) {
  // Single quotes are not JSON, so no callback id can be read from this text. The console is then
  // the one place left to report the problem.
  auto parsed = parse_script_message("{\"cmd\": 'single'}", "https://velquin.app/");
  ASSERT_TRUE(std::holds_alternative<PageScript>(parsed));
  // Reads the same text again to get the exact message that the script is expected to print.
  auto message = read_script_message("{\"cmd\": 'single'}");
  ASSERT_FALSE(message.ok());

  // Holds what could end or alter a script literal: a newline, both quotes, a backslash, U+2028
  // (E2 80 A8) and a closing script tag. It has to reach the console unchanged.
  const std::string tricky = "line\nbreak 'quote' \"dq\" \\ \xE2\x80\xA8 </script>";
  auto node = run_in_node({std::get<PageScript>(parsed).script, console_error_script(tricky)});
  ASSERT_TRUE(node.ok) << node.error;
  // Two entries in this order show that both scripts ran and that each logged its message once.
  EXPECT_EQ(node.console_errors, nlohmann::json::array({message.message(), tricky}));
  EXPECT_TRUE(node.calls.empty());
}

TEST(ScriptMessage, UnparseablePageUrlIsFatal) {
  // kMessage is valid, so the URL is the sole cause of this error.
  auto parsed = parse_script_message(kMessage, "not a url");
  ASSERT_TRUE(std::holds_alternative<base::Error>(parsed));
  EXPECT_EQ(std::get<base::Error>(parsed).message, "invalid IPC request URL");
  // The message is read first: a bad message with a bad URL is a console error.
  EXPECT_TRUE(std::holds_alternative<PageScript>(parse_script_message("x", "not a url")));
}

}  // namespace
}  // namespace vq::bridge
