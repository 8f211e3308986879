/*
 * Feeds hand-built requests to parse_scheme_request and checks which of two things comes back: an
 * InvokeRequest to run, or a finished HttpResponse to send. Most tests start from the same valid
 * request, change something in it, and move it through accepted or failure_of, which unwrap the
 * expected side and record a test failure on the other. Later tests cover the pieces around that
 * path: how a command name is cut from a URL, and how results and errors are written back as HTTP
 * answers.
 */
#include "bridge/scheme_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/command_name.h"

namespace vq::bridge {
namespace {

// The iterator pair picks the range constructor, so each char becomes one byte and "\xFF" ends up
// as 255. No terminating zero is added.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// This request has to pass every check, because the failure tables change it and expect their own
// change to be what gets refused. Callback 12 and error 34 differ so that swapping the two would
// show.
SchemeRequest valid_request() {
  SchemeRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/plugin%3Aopener%7Copen_url";
  r.headers = {{"Content-Type", "application/json"},
               {"Quarn-Invoke-Key", "k3y"},
               {"Origin", "https://velquin.app"},
               {"Quarn-Callback", "12"},
               {"Quarn-Error", "34"},
               {"X-Extra", "kept"}};
  r.body = bytes(R"({"url":"https://example.com"})");
  return r;
}

// Checked on refusals as well as on successes: without these headers a browser keeps a
// cross-origin answer from the page. Exposing Quarn-Response lets page script read the header that
// tells ok from error.
void expect_cors(const HttpResponse& r) {
  EXPECT_EQ(r.headers.get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(r.headers.get("Access-Control-Expose-Headers"), "Quarn-Response");
}

// The answer of a request that must fail parsing.
HttpResponse failure_of(SchemeRequest r) {
  auto parsed = parse_scheme_request(std::move(r));
  EXPECT_TRUE(std::holds_alternative<HttpResponse>(parsed)) << "request was accepted";
  // EXPECT_TRUE records a failure but carries on, so this guard keeps std::get from throwing on
  // the wrong alternative. ASSERT macros can't be used here, since they need a function that
  // returns void.
  if (!std::holds_alternative<HttpResponse>(parsed)) return {};
  return std::get<HttpResponse>(std::move(parsed));
}

// Unwraps a request that must parse. A refusal is reported with its status and text, and the empty
// request returned then lets the calling test run on to its own checks.
InvokeRequest accepted(SchemeRequest r) {
  auto parsed = parse_scheme_request(std::move(r));
  if (auto* failure = std::get_if<HttpResponse>(&parsed)) {
    ADD_FAILURE() << "refused: " << failure->status << " " << failure->body_text();
    return {};
  }
  return std::get<InvokeRequest>(std::move(parsed));
}

TEST(SchemeRequest, ValidRequestBecomesInvokeRequest) {
  InvokeRequest r = accepted(valid_request());
  // The URL carries plugin%3Aopener%7Copen_url; %3A decodes to ":" and %7C to "|".
  EXPECT_EQ(r.cmd, "plugin:opener|open_url");
  EXPECT_EQ(r.callback, 12u);
  EXPECT_EQ(r.error, 34u);
  ASSERT_TRUE(r.origin.has_value());
  // The Origin header has no trailing slash. The parsed URL's href adds the root path.
  EXPECT_EQ(r.origin->href(), "https://velquin.app/");
  EXPECT_EQ(r.invoke_key, "k3y");
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(r.body));
  // In nlohmann's list syntax, a list whose elements are all pairs starting with a string becomes
  // an object, so this is {"url": ...} and not a nested array.
  EXPECT_EQ(std::get<nlohmann::json>(r.body), nlohmann::json({{"url", "https://example.com"}}));
  // Every request header reaches the command, extra ones included.
  EXPECT_EQ(r.headers.get("x-extra"), "kept");
  // Set as "Quarn-Callback" and found in lower case: header lookup ignores case. Headers already
  // read into fields stay in the map.
  EXPECT_EQ(r.headers.get("quarn-callback"), "12");
}

TEST(SchemeRequest, MethodsOtherThanPost) {
  // OPTIONS goes through failure_of although its status is 200: the request is answered on the
  // spot and never becomes an InvokeRequest.
  auto options = failure_of([] {
    auto r = valid_request();
    r.method = "OPTIONS";
    return r;
  }());
  EXPECT_EQ(options.status, 200);
  EXPECT_EQ(options.headers.get("Access-Control-Allow-Headers"), "*");
  EXPECT_TRUE(options.body_bytes().empty());
  expect_cors(options);

  // Methods are compared with case, so "post" is refused just like GET, and so is an empty method.
  for (const char* method : {"GET", "PUT", "DELETE", "post", ""}) {
    SCOPED_TRACE(method);
    auto r = valid_request();
    r.method = method;
    auto answer = failure_of(std::move(r));
    EXPECT_EQ(answer.status, 405);
    EXPECT_EQ(answer.body_text(), "only POST and OPTIONS are allowed");
    EXPECT_EQ(answer.headers.get("Content-Type"), "text/plain");
    expect_cors(answer);
  }
  // No value means the method itself needs no answer and parsing may go on.
  EXPECT_FALSE(respond_to_method("POST").has_value());
}

// One table row: a label for the trace, an edit applied to a fresh valid request, and the exact
// body text expected back. std::function lets lambdas with different captures share one table.
struct HeaderCase {
  const char* what;
  std::function<void(SchemeRequest&)> change;
  std::string text;
};

// Each row breaks one thing in an otherwise valid request.
TEST(SchemeRequest, EveryFailureText) {
  auto set = [](const char* name, std::string value) {
    // Captures by copy because the parameters are gone by the time the row's change runs; a
    // reference to value would dangle.
    return [=](SchemeRequest& r) { r.headers.set(name, value); };
  };
  auto drop = [](const char* name) { return [=](SchemeRequest& r) { r.headers.remove(name); }; };
  // A header value goes through two stages. A control byte, DEL or non-ASCII byte fails as "must
  // be a string"; readable text such as "abc", " 1" or "0x10" gets past that and fails as "must be
  // a numeric string". 4294967296 is 2^32, one above the largest 32-bit id. A well-formed but
  // unsupported media type is named in the answer in lower case and without parameters, so
  // "Multipart/Form-Data; boundary=x" gives multipart/form-data.
  const std::vector<HeaderCase> cases = {
      {"content type not a media type", set("Content-Type", "json"), "unknown content type"},
      {"content type without subtype", set("Content-Type", "application/"), "unknown content type"},
      {"content type with space in type", set("Content-Type", "appli cation/json"),
       "unknown content type"},
      {"key missing", drop("Quarn-Invoke-Key"), "missing Quarn-Invoke-Key header"},
      {"key with control byte", set("Quarn-Invoke-Key", "a\x01z"),
       "Quarn invoke key header value must be a string"},
      {"key with non-ASCII", set("Quarn-Invoke-Key", "caf\xC3\xA9"),
       "Quarn invoke key header value must be a string"},
      {"origin missing", drop("Origin"), "missing Origin header"},
      {"origin with DEL", set("Origin", "https://a\x7F"), "Origin header value must be a string"},
      {"origin not a URL", set("Origin", "velquin.app"), "Origin header is not a valid URL"},
      {"origin empty", set("Origin", ""), "Origin header is not a valid URL"},
      {"callback missing", drop("Quarn-Callback"), "missing Quarn-Callback header"},
      {"callback non-ASCII", set("Quarn-Callback", "\xC2\xB9"),
       "Quarn callback header value must be a string"},
      {"callback not a number", set("Quarn-Callback", "abc"),
       "Quarn callback header value must be a numeric string"},
      {"callback negative", set("Quarn-Callback", "-1"),
       "Quarn callback header value must be a numeric string"},
      {"callback over 32 bits", set("Quarn-Callback", "4294967296"),
       "Quarn callback header value must be a numeric string"},
      {"callback empty", set("Quarn-Callback", ""),
       "Quarn callback header value must be a numeric string"},
      {"callback with spaces", set("Quarn-Callback", " 1"),
       "Quarn callback header value must be a numeric string"},
      {"error missing", drop("Quarn-Error"), "missing Quarn-Error header"},
      {"error with newline", set("Quarn-Error", "1\n"),
       "Quarn error header value must be a string"},
      {"error not a number", set("Quarn-Error", "0x10"),
       "Quarn error header value must be a numeric string"},
      {"unsupported media type", set("Content-Type", "text/plain"),
       "content type text/plain is not implemented"},
      {"unsupported media type, mixed case", set("Content-Type", "Multipart/Form-Data; boundary=x"),
       "content type multipart/form-data is not implemented"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = valid_request();
    c.change(r);
    auto answer = failure_of(std::move(r));
    // Bad headers and unsupported types share status 500; a wrong method gets 405 instead.
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body_text(), c.text);
    EXPECT_EQ(answer.headers.get("Content-Type"), "text/plain");
    expect_cors(answer);
  }
}

TEST(SchemeRequest, JsonSyntaxErrorAnswersWithReaderMessage) {
  // Covers input that ends early, a missing value, a cut-off literal, text after a complete value,
  // and a string holding a byte that is not UTF-8.
  for (std::string body : {"{", "{\"a\":}", "[1,2", "nul", "{} x", "\"\xFF\""}) {
    SCOPED_TRACE(body);
    auto r = valid_request();
    r.body = bytes(body);
    auto answer = failure_of(std::move(r));
    EXPECT_EQ(answer.status, 500);
    // Compares just the start of the text, because the rest is the JSON reader's own detail and
    // differs with each body.
    EXPECT_TRUE(answer.body_text().starts_with("parse error") ||
                answer.body_text().starts_with("syntax error"))
        << answer.body_text();
  }
  // Nesting beyond what the program can later copy or write without
  // recursing too deep.
  auto r = valid_request();
  // The brackets balance, so this is valid JSON and depth alone is what gets it refused.
  r.body = bytes(std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_EQ(failure_of(std::move(r)).body_text(), "recursion limit exceeded");
}

// When several things are wrong, the first check in order answers.
TEST(SchemeRequest, ChecksRunInOrder) {
  // Each row breaks two things and expects the text of the earlier one. Together the rows fix this
  // order: content type syntax, key, origin, callback, error, and after the headers the
  // unsupported type or the body syntax. Moving a check changes which message the page sees.
  const std::vector<HeaderCase> cases = {
      {"content type before key",
       [](SchemeRequest& r) {
         r.headers.set("Content-Type", "bad");
         r.headers.remove("Quarn-Invoke-Key");
       },
       "unknown content type"},
      {"key before origin",
       [](SchemeRequest& r) {
         r.headers.remove("Quarn-Invoke-Key");
         r.headers.remove("Origin");
       },
       "missing Quarn-Invoke-Key header"},
      {"origin before callback",
       [](SchemeRequest& r) {
         r.headers.set("Origin", "nope");
         r.headers.remove("Quarn-Callback");
       },
       "Origin header is not a valid URL"},
      {"callback before error",
       [](SchemeRequest& r) {
         r.headers.set("Quarn-Callback", "x");
         r.headers.remove("Quarn-Error");
       },
       "Quarn callback header value must be a numeric string"},
      {"headers before unsupported type",
       [](SchemeRequest& r) {
         // text/plain is a well-formed media type, so it passes the first check and is refused
         // after the headers have been read. That is why the missing Quarn-Error answers here,
         // while "bad" in the first row wins at once.
         r.headers.set("Content-Type", "text/plain");
         r.headers.remove("Quarn-Error");
       },
       "missing Quarn-Error header"},
      {"headers before body syntax",
       [](SchemeRequest& r) {
         r.body = bytes("{");
         r.headers.set("Quarn-Error", "-");
       },
       "Quarn error header value must be a numeric string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = valid_request();
    c.change(r);
    EXPECT_EQ(failure_of(std::move(r)).body_text(), c.text);
  }
}

TEST(SchemeRequest, BodyByContentType) {
  {
    SCOPED_TRACE("no content type, empty body: raw bytes");
    auto r = valid_request();
    r.headers.remove("Content-Type");
    // An empty body without a content type stays an empty byte vector; the JSON default of {} does
    // not apply to it.
    r.body.clear();
    auto body = accepted(std::move(r)).body;
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(body));
    EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(body).empty());
  }
  {
    SCOPED_TRACE("JSON, empty body: {}");
    auto r = valid_request();
    // With a JSON content type, an empty body stands for a command without arguments and becomes
    // {}, although an empty text is not valid JSON.
    r.body.clear();
    auto body = accepted(std::move(r)).body;
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(body));
    EXPECT_EQ(std::get<nlohmann::json>(body), nlohmann::json::object());
  }
  {
    SCOPED_TRACE("an unreadable content type counts as raw bytes");
    auto r = valid_request();
    // The control byte makes the value unreadable, and it is then treated like a missing header
    // and not refused as "json" is. A body that is not JSON proves that the JSON reader was
    // skipped.
    r.headers.set("Content-Type", "application/json\x01");
    r.body = bytes("not json");
    auto body = accepted(std::move(r)).body;
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(body));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(body), bytes("not json"));
  }
  // Parameters, letter case and surrounding spaces do not change the choice of the JSON reader.
  for (const char* type :
       {"application/json; charset=utf-8", "Application/JSON", " application/json "}) {
    SCOPED_TRACE(type);
    auto r = valid_request();
    r.headers.set("Content-Type", type);
    r.body = bytes("[1,null]");
    auto body = accepted(std::move(r)).body;
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(body));
    EXPECT_EQ(std::get<nlohmann::json>(body), nlohmann::json::parse("[1,null]"));
  }
  {
    SCOPED_TRACE("JSON null payload");
    auto r = valid_request();
    // An explicit null stays null; the {} default is for an empty body.
    r.body = bytes("null");
    EXPECT_TRUE(std::get<nlohmann::json>(accepted(std::move(r)).body).is_null());
  }
}

TEST(SchemeRequest, RawBodyIsMovedNotCopied) {
  auto r = valid_request();
  r.headers.set("Content-Type", "application/octet-stream");
  r.body.assign(10 << 20, 0xAB);
  // Taken before the request is moved. Moving a vector hands over its heap buffer, so the address
  // survives each move, while a copy made on the way would have its own. The 10 MiB size shows
  // what such a copy would cost.
  const std::uint8_t* data = r.body.data();
  auto body = accepted(std::move(r)).body;
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(body));
  const auto& raw = std::get<std::vector<std::uint8_t>>(body);
  EXPECT_EQ(raw.size(), 10u << 20);
  EXPECT_EQ(raw.data(), data);
}

TEST(SchemeRequest, CallbackIdsAcrossTheRange) {
  // 4294967295 is the largest id that fits 32 bits. A leading plus sign and leading zeros are
  // accepted, so "0007" and "+7" both give 7.
  const std::vector<std::pair<std::string, std::uint32_t>> ids = {
      {"0", 0}, {"4294967295", 4294967295u}, {"+7", 7}, {"0007", 7}};
  for (const auto& [text, value] : ids) {
    SCOPED_TRACE(text);
    auto r = valid_request();
    r.headers.set("Quarn-Callback", text);
    r.headers.set("Quarn-Error", text);
    auto request = accepted(std::move(r));
    EXPECT_EQ(request.callback, value);
    EXPECT_EQ(request.error, value);
  }
  auto r = valid_request();
  // Tab is the control character a header value may hold; the failure table shows \x01 and newline
  // refused.
  r.headers.set("Quarn-Invoke-Key", "with\ttab");
  EXPECT_EQ(accepted(std::move(r)).invoke_key, "with\ttab");
}

TEST(SchemeRequest, CommandNameFromUrl) {
  // One slash after the host is dropped, so "//double" keeps its second. Query and fragment are
  // cut off, but an encoded %3F belongs to the name and gives "?q". Bytes that are not valid UTF-8
  // become U+FFFD (EF BF BD): %FF gives one, and so does the truncated pair %E2%82. A percent sign
  // without two hex digits stays as it is. The literal for a%FFb is split because "\xBDb" would
  // read the b as another hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipc://localhost/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
      {"/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
      {"ipc://localhost/plugin:event|listen", "plugin:event|listen"},
      {"ipc://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"ipc://localhost/a%FFb",
       "a\xEF\xBF\xBD"
       "b"},
      {"ipc://localhost/%E2%82", "\xEF\xBF\xBD"},
      {"ipc://localhost/x?y=1#z", "x"},
      {"ipc://localhost/%3Fq", "?q"},
      {"ipc://localhost//double", "/double"},
      {"ipc://localhost/%2Fslash", "/slash"},
      {"ipc://localhost/100%", "100%"},
      {"ipc://localhost", ""},
      {"ipc://localhost/", ""},
  };
  for (const auto& [uri, name] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(command_from_uri(uri), name);
  }
  auto r = valid_request();
  r.uri = "ipc://localhost/plugin%3Aopener%7Copen_url%7Cx";
  auto request = accepted(std::move(r));
  EXPECT_EQ(request.cmd, "plugin:opener|open_url|x");
  // The full name, with its third part, stays in cmd; splitting it at "|" still yields the plain
  // command, without the "|x".
  EXPECT_EQ(parse_command_name(request.cmd).command, "open_url");
}

TEST(SchemeRequest, InvokeResponses) {
  auto json = invoke_http_response(JsonResult{R"({"a":1})"});
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.headers.get("Quarn-Response"), "ok");
  EXPECT_EQ(json.headers.get("Content-Type"), "application/json");
  EXPECT_EQ(json.body_text(), R"({"a":1})");
  expect_cors(json);

  // Bytes 0 and 255 show that raw results pass through as they are, with neither text conversion
  // nor a stop at zero.
  auto raw = invoke_http_response(BytesResult{{0, 1, 255}});
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.headers.get("Quarn-Response"), "ok");
  EXPECT_EQ(raw.headers.get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(std::vector<std::uint8_t>(raw.body_bytes().begin(), raw.body_bytes().end()),
            (std::vector<std::uint8_t>{0, 1, 255}));
  expect_cors(raw);

  auto error = invoke_http_response(error_response("Command plugin:x|y not allowed by ACL"));
  // A failed command still answers 200. The page tells it from a success by Quarn-Response,
  // because the transport itself worked.
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(error.headers.get("Quarn-Response"), "error");
  EXPECT_EQ(error.headers.get("Content-Type"), "application/json");
  // The error text is sent as a JSON string, quotes included, so the page can parse both outcomes
  // the same way.
  EXPECT_EQ(error.body_text(), R"("Command plugin:x|y not allowed by ACL")");
  expect_cors(error);

  // A command's error text with broken UTF-8 is still written as JSON.
  auto broken = invoke_http_response(error_response("bad \xFF byte"));
  // The stray \xFF becomes U+FFFD. Strict JSON writing would throw on it, and the page would get
  // no answer.
  EXPECT_EQ(broken.body_text(), "\"bad \xEF\xBF\xBD byte\"");

  // With no webview there is no command result to report, so this answer is a plain-text 500 like
  // a parsing failure.
  auto gone = webview_gone_response();
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.headers.get("Content-Type"), "text/plain");
  EXPECT_EQ(gone.body_text(), "failed to acquire webview reference");
  expect_cors(gone);
}

TEST(SchemeRequest, JsonResultBodyIsMovedNotCopied) {
  // The text must be long. A short string may be stored inside the string object, and its address
  // would then change even on a move; about a million digits force a heap buffer that a move
  // passes on.
  std::string text = "[" + std::string(1 << 20, '1') + "]";
  const char* data = text.data();
  auto answer = invoke_http_response(JsonResult{std::move(text)});
  EXPECT_EQ(reinterpret_cast<const char*>(answer.body_bytes().data()), data);
}

}  // namespace
}  // namespace vq::bridge
