// The requests the page's own transport script sends, captured in node and
// fed to the parsers: both transports must accept what the page writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bridge/scheme_request.h"
#include "bridge/script_message.h"
#include "node_eval.h"

namespace vq::bridge {
namespace {

using testing::run_in_node;

// Runs the page's transport script in node against stubbed browser functions and feeds what it
// sends to the C++ request parsers. transport_script loads the script and fills in the invoke key,
// and the stubs push outgoing messages onto __calls, which the tests read back as node.calls. With
// kFetchRecords the messages are caught at fetch; with kFetchFails that call is rejected and they
// arrive through window.ipc. The posts come last in each run because they look up postMessage,
// which must exist by then.
std::string transport_script(std::string_view key) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/src/bridge/scripts/transport.js");
  std::stringstream text;
  text << in.rdbuf();
  std::string script = text.str();
  const std::string placeholder = "__VQ_INVOKE_KEY__";
  auto at = script.find(placeholder);
  EXPECT_NE(at, std::string::npos);
  // Dumping the key as JSON yields a quoted and escaped string literal, so KEY-1 goes in with its
  // quotes. The check is needed because the EXPECT above does not stop, and replace() at npos
  // would throw.
  if (at != std::string::npos) script.replace(at, placeholder.size(), nlohmann::json(key).dump());
  return script;
}

// A page whose fetch records the request and never answers (transport A), or
// fails (transport B from then on).
constexpr const char* kFetchRecords = R"js(
globalThis.fetch = (url, init) => {
  const body = typeof init.body === 'string' ? { text: init.body } : { bytes: Array.from(new Uint8Array(init.body.buffer || init.body)) }
  __calls.push({ fetch: url, method: init.method, headers: [...new Headers(init.headers).entries()], body })
  return new Promise(() => {})
}
)js";
// This fetch records nothing, so the calls seen under this stub are the texts given to window.ipc.
constexpr const char* kFetchFails = R"js(
console.warn = () => {}
window.ipc = { postMessage: (text) => __calls.push({ posted: text }) }
globalThis.fetch = () => Promise.reject(new TypeError('blocked by policy'))
)js";
// The three posts differ in payload (an object with a non-ASCII character, null, raw bytes
// including 0 and 255) and in options. Their callback and error numbers are all different, so a
// mix-up would show.
constexpr const char* kCalls = R"js(
const post = window.__QUARN_INTERNALS__.postMessage
post({ cmd: 'plugin:opener|open_url', callback: 1, error: 2, payload: { url: 'https://x/é' }, options: undefined })
post({ cmd: 'plugin:__QUARN_CHANNEL__|fetch', callback: 3, error: 4, payload: null, options: { headers: { 'Quarn-Channel-Id': '9' } } })
post({ cmd: 'plugin:x|raw', callback: 5, error: 6, payload: new Uint8Array([0, 7, 255]), options: {} })
)js";

TEST(PageTransport, SchemeRequestsFromThePageParse) {
  auto node = run_in_node({kFetchRecords, transport_script("KEY-1"), kCalls});
  ASSERT_TRUE(node.ok) << node.error;
  std::vector<InvokeRequest> requests;
  for (const auto& call : node.calls) {
    if (!call.contains("fetch")) continue;
    SchemeRequest r;
    r.method = call["method"];
    r.uri = call["fetch"];
    // Headers.entries() yields names in lower case, so the lookup of `Quarn-Channel-Id` further
    // down also depends on header names being compared without regard to case.
    for (const auto& h : call["headers"]) r.headers.add(h[0], h[1]);
    r.headers.add("Origin", "https://velquin.app");  // the web view adds it
    if (call["body"].contains("text")) {
      std::string text = call["body"]["text"];
      r.body.assign(text.begin(), text.end());
    } else {
      r.body = call["body"]["bytes"].get<std::vector<std::uint8_t>>();
    }
    auto parsed = parse_scheme_request(std::move(r));
    // The streamed text is evaluated only on failure, so std::get<HttpResponse> does not throw for
    // a request that parsed.
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed))
        << std::get<HttpResponse>(parsed).body_text();
    requests.push_back(std::get<InvokeRequest>(std::move(parsed)));
  }
  // Checked before indexing, and it also catches a post that was skipped above for having no fetch
  // record.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].cmd, "plugin:opener|open_url");
  // The two escaped bytes are the UTF-8 form of the é in the posted URL.
  EXPECT_EQ(std::get<nlohmann::json>(requests[0].body)["url"], "https://x/\xC3\xA9");
  EXPECT_EQ(requests[0].invoke_key, "KEY-1");
  EXPECT_EQ(requests[0].callback, 1u);
  EXPECT_EQ(requests[0].error, 2u);
  EXPECT_EQ(requests[1].cmd, "plugin:__QUARN_CHANNEL__|fetch");
  EXPECT_TRUE(std::get<nlohmann::json>(requests[1].body).is_null());
  EXPECT_EQ(requests[1].headers.get("Quarn-Channel-Id"), "9");
  EXPECT_EQ(requests[2].cmd, "plugin:x|raw");
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(requests[2].body),
            (std::vector<std::uint8_t>{0, 7, 255}));
}

TEST(PageTransport, ScriptMessagesFromThePageParse) {
  auto node = run_in_node({kFetchFails, transport_script("KEY-2"), kCalls});
  ASSERT_TRUE(node.ok) << node.error;
  std::vector<InvokeRequest> requests;
  for (const auto& call : node.calls) {
    if (!call.contains("posted")) continue;
    // The page's URL is handed over beside the text, and it comes back whole as the request's
    // origin, path included.
    auto parsed = parse_script_message(call["posted"].get<std::string>(), "https://velquin.app/p");
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(parsed)) << call["posted"];
    requests.push_back(std::get<InvokeRequest>(std::move(parsed)));
  }
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].cmd, "plugin:opener|open_url");
  EXPECT_EQ(requests[0].invoke_key, "KEY-2");
  ASSERT_TRUE(requests[0].origin.has_value());
  EXPECT_EQ(requests[0].origin->href(), "https://velquin.app/p");
  EXPECT_EQ(requests[1].headers.get("Quarn-Channel-Id"), "9");
  // Raw bytes travel as a JSON array of numbers on this transport.
  EXPECT_EQ(std::get<nlohmann::json>(requests[2].body), nlohmann::json::parse("[0,7,255]"));
  // back() needs a non-empty list, which the count of three has already ensured. The flag is
  // expected because fetch was rejected in this run.
  auto message = read_script_message(node.calls.back()["posted"].get<std::string>());
  ASSERT_TRUE(message.ok());
  EXPECT_TRUE(message->custom_protocol_ipc_blocked);
}

// Bytes are written without the per-value replacer; the text must be the one
// the replacer path gives for the same numbers in a plain array.
TEST(PageTransport, ByteMessagesMatchTheGeneralEncoding) {
  // Since 7 is odd, i * 7 & 255 runs through all 256 byte values within the first 256 of the 1000
  // elements. The subarray holds 70, 77 and 84 and starts at offset 10 of a shared buffer, so
  // encoding the whole buffer instead of the view would show.
  constexpr const char* kPairs = R"js(
const post = window.__QUARN_INTERNALS__.postMessage
const bytes = new Uint8Array(1000).map((_, i) => (i * 7) & 255)
for (const [fast, plain] of [
  [bytes, Array.from(bytes)],
  [bytes.buffer, Array.from(bytes)],
  [new Uint8Array(0), []],
  [bytes.subarray(10, 13), Array.from(bytes.subarray(10, 13))],
]) {
  const options = { headers: { 'X-Note': 'a"b' } }
  post({ cmd: 'plugin:x|raw', callback: 1, error: 2, payload: fast, options })
  post({ cmd: 'plugin:x|raw', callback: 1, error: 2, payload: plain, options })
}
)js";
  auto node = run_in_node({kFetchFails, transport_script("KEY-3"), kPairs});
  ASSERT_TRUE(node.ok) << node.error;
  std::vector<std::string> posted;
  for (const auto& call : node.calls) {
    if (call.contains("posted")) posted.push_back(call["posted"]);
  }
  ASSERT_EQ(posted.size(), 8u);
  // Even positions hold the byte form and odd ones the plain array, so the pairing depends on
  // messages arriving in the order they were posted.
  for (std::size_t i = 0; i < posted.size(); i += 2) {
    EXPECT_EQ(posted[i], posted[i + 1]) << "pair " << i / 2;
    EXPECT_TRUE(std::holds_alternative<InvokeRequest>(
        parse_script_message(posted[i], "https://velquin.app/p")));
  }
}

}  // namespace
}  // namespace vq::bridge
