/*
 * Checks how a channel turns messages into page scripts. A small message is written into its
 * script; a large one waits in the ChannelDataQueue, and its script makes the page fetch it by
 * queue id, which removes it. Each message takes the channel's next index, and destroying the
 * channel sends an end marker whose index is the number of messages sent. Page stands in for the
 * webview by recording the scripts.
 */
#include "bridge/channel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "bridge/channel_id.h"
#include "node_eval.h"

namespace vq::bridge {
namespace {

using testing::run_in_node;

// Records the scripts a channel posts; fails when told to.
struct Page {
  // Guards scripts and fail while senders run. The tests read scripts without it, once the sending
  // is over.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> scripts;  // (webview, script)
  bool fail = false;

  // The runner keeps a plain pointer to this Page. A channel also runs a script when it is
  // destroyed, so the Page must be declared before the channel to outlive it.
  ScriptRunner runner() {
    return [this](std::string_view webview, std::string script) -> base::Status {
      std::lock_guard lock(mutex);
      if (fail) return base::make_error("webview gone");
      scripts.emplace_back(webview, std::move(script));
      return {};
    };
  }
};

// A JSON string of exactly n bytes, two of them the quotes; n must be at least 2. For 8191 it
// holds 8189 letters.
std::string json_of_size(std::size_t n) {
  return "\"" + std::string(n - 2, 'm') + "\"";
}

TEST(ChannelId, Parsing) {
  // The prefix must match in case, and what follows must be a decimal number up to 4294967295. One
  // plus sign may lead it; a minus sign, a trailing space or a hex form makes the value invalid.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"__CHANNEL__:5", 5},
      {"__CHANNEL__:+5", 5},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:+", std::nullopt},
      {"__CHANNEL__:-1", std::nullopt},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__CHANNEL__:5 ", std::nullopt},
      {"__CHANNEL__:0x5", std::nullopt},
      {"__channel__:5", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, id] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_channel_id(text);
    ASSERT_EQ(parsed.ok(), id.has_value());
    if (id) {
      EXPECT_EQ(*parsed, *id);
    } else {
      EXPECT_EQ(parsed.message(), "invalid channel value `" + text +
                                      "`, expected a string in the `__CHANNEL__:ID` format");
    }
  }
  EXPECT_EQ(*parse_channel_arg(nlohmann::json("__CHANNEL__:12")), 12u);
  // The argument must be a JSON string: a bare number is refused even though 12 is a valid id, and
  // the message shows it as JSON text.
  EXPECT_EQ(parse_channel_arg(nlohmann::json(12)).message(),
            "invalid channel value `12`, expected a string in the `__CHANNEL__:ID` format");
}

TEST(Channel, SmallLargeSmallKeepsIndexesAndEndsWithCount) {
  Page page;
  ChannelDataQueue queue;
  // 10249 bytes: 10240 for the string and 9 for the object around it, which is past the inline
  // limit.
  const std::string large = "{\"blob\":" + json_of_size(10 * 1024) + "}";
  {
    // The block ends the channel's life before the checks, because the fourth script comes from
    // its destructor.
    Channel channel("main", 77, page.runner(), queue);
    ASSERT_TRUE(channel.send_json(R"({"n":0})").ok());
    ASSERT_TRUE(channel.send_json(large).ok());
    ASSERT_TRUE(channel.send_json(R"({"n":2})").ok());
  }
  ASSERT_EQ(page.scripts.size(), 4u);
  for (const auto& [webview, script] : page.scripts) EXPECT_EQ(webview, "main");
  EXPECT_EQ(page.scripts[0].second,
            R"(window.__QUARN_INTERNALS__.runCallback(77, { message: {"n":0}, index: 0 }))");
  // The two numbers count different things: '0' is the message's id in the queue, and index 1 is
  // its place in the channel.
  EXPECT_EQ(
      page.scripts[1].second,
      "window.__QUARN_INTERNALS__.invoke('plugin:__QUARN_CHANNEL__|fetch', null, { headers: { "
      "'Quarn-Channel-Id': '0' } }).then((r) => window.__QUARN_INTERNALS__.runCallback(77, { "
      "message: r, index: 1 })).catch(console.error)");
  EXPECT_EQ(page.scripts[2].second,
            R"(window.__QUARN_INTERNALS__.runCallback(77, { message: {"n":2}, index: 2 }))");
  EXPECT_EQ(page.scripts[3].second,
            "window.__QUARN_INTERNALS__.runCallback(77, { end: true, index: 3 })");

  // The page pulls the large message once.
  auto fetched = fetch_channel_data(Headers{{"Quarn-Channel-Id", "0"}}, queue);
  ASSERT_TRUE(std::holds_alternative<JsonResult>(fetched));
  EXPECT_EQ(std::get<JsonResult>(fetched).text, large);
  // The first fetch took the body out of the queue, so the same id now finds nothing.
  auto again = fetch_channel_data(Headers{{"Quarn-Channel-Id", "0"}}, queue);
  EXPECT_EQ(std::get<ErrorResult>(again).value, "data not found");

  // In a page, the scripts hand these values to the channel's callback.
  std::vector<std::string> scripts;
  for (const auto& [w, s] : page.scripts) scripts.push_back(s);
  auto node = run_in_node(scripts);
  ASSERT_TRUE(node.ok) << node.error;
  // Four scripts make five calls: the large message is recorded once as an invoke and again when
  // its promise hands the result to the callback.
  ASSERT_EQ(node.calls.size(), 5u);
  EXPECT_EQ(node.calls[0]["data"], nlohmann::json::parse(R"({"message":{"n":0},"index":0})"));
  EXPECT_EQ(node.calls[1]["invoke"], "plugin:__QUARN_CHANNEL__|fetch");
  EXPECT_EQ(node.calls[1]["options"],
            nlohmann::json::parse(R"({"headers":{"Quarn-Channel-Id":"0"}})"));
  EXPECT_EQ(node.calls[2]["data"], nlohmann::json::parse(R"({"message":{"n":2},"index":2})"));
  EXPECT_EQ(node.calls[3]["data"], nlohmann::json::parse(R"({"end":true,"index":3})"));
  // The fetched message arrives last, after the end marker: the page orders by index.
  EXPECT_EQ(node.calls[4]["data"], nlohmann::json::parse(R"({"message":"fetched","index":1})"));
  // Entry 1 is left out because it records the invoke, not a callback.
  for (std::size_t i : {0, 2, 3, 4}) EXPECT_EQ(node.calls[i]["id"], 77);
}

TEST(Channel, InlineLimits) {
  Page page;
  ChannelDataQueue queue;
  // One byte below the limit for raw bytes, and exactly at it.
  std::vector<std::uint8_t> small_bytes(1023), large_bytes(1024);
  for (std::size_t i = 0; i < small_bytes.size(); ++i)
    small_bytes[i] = static_cast<std::uint8_t>(i);
  {
    Channel channel("wv", 1, page.runner(), queue);
    // JSON has its own limit: 8191 bytes still go inline, 8192 go through the queue.
    ASSERT_TRUE(channel.send_json(json_of_size(8191)).ok());
    ASSERT_TRUE(channel.send_json(json_of_size(8192)).ok());
    ASSERT_TRUE(channel.send_bytes(small_bytes).ok());
    ASSERT_TRUE(channel.send_bytes(large_bytes).ok());
  }
  ASSERT_EQ(page.scripts.size(), 5u);
  EXPECT_TRUE(page.scripts[0].second.starts_with(
      "window.__QUARN_INTERNALS__.runCallback(1, { message: \""));
  EXPECT_NE(page.scripts[1].second.find("'Quarn-Channel-Id': '0'"), std::string::npos);
  EXPECT_TRUE(page.scripts[2].second.starts_with(
      "window.__QUARN_INTERNALS__.runCallback(1, { message: new Uint8Array([0,1,2,"));
  // The id is 1 although this is the channel's fourth message: inline messages take no queue id,
  // and the 8192-byte JSON took 0.
  EXPECT_NE(page.scripts[3].second.find("'Quarn-Channel-Id': '1'"), std::string::npos);
  EXPECT_EQ(queue.size(), 2u);

  // The header name is in lower case here, so the lookup must ignore case.
  auto raw = fetch_channel_data(Headers{{"quarn-channel-id", "1"}}, queue);
  ASSERT_TRUE(std::holds_alternative<BytesResult>(raw));
  EXPECT_EQ(std::get<BytesResult>(raw).bytes, large_bytes);

  auto node = run_in_node({page.scripts[2].second});
  ASSERT_TRUE(node.ok) << node.error;
  EXPECT_EQ(node.calls[0]["data"]["message"]["arrayBuffer"], nlohmann::json(small_bytes));
  // The script is run alone, yet the message keeps index 2, the place it was sent in.
  EXPECT_EQ(node.calls[0]["data"]["index"], 2);
}

TEST(Channel, FetchHeaderChecks) {
  ChannelDataQueue queue;
  // An id that is empty, not plain digits or above 32 bits is answered as if the header were
  // absent. The \xC2\xB9 case is a superscript one in UTF-8, which must not pass for a digit. Only
  // a well-formed id gets as far as the queue, which is empty here.
  const std::vector<std::pair<Headers, std::string>> cases = {
      {Headers{}, "missing channel id header"},
      {Headers{{"Quarn-Channel-Id", ""}}, "missing channel id header"},
      {Headers{{"Quarn-Channel-Id", "abc"}}, "missing channel id header"},
      {Headers{{"Quarn-Channel-Id", "1\x01"}}, "missing channel id header"},
      {Headers{{"Quarn-Channel-Id", "\xC2\xB9"}}, "missing channel id header"},
      {Headers{{"Quarn-Channel-Id", "4294967296"}}, "missing channel id header"},
      {Headers{{"Quarn-Channel-Id", "3"}}, "data not found"},
  };
  for (const auto& [headers, text] : cases) {
    auto answer = fetch_channel_data(headers, queue);
    ASSERT_TRUE(std::holds_alternative<ErrorResult>(answer));
    EXPECT_EQ(std::get<ErrorResult>(answer).value, text);
  }
}

TEST(Channel, FailedFetchScriptLeavesNothingQueued) {
  Page page;
  ChannelDataQueue queue;
  Channel channel("gone", 1, page.runner(), queue);
  page.fail = true;
  // 9000 bytes is past the inline limit, so this send needs the queue. When its script cannot run,
  // no page will ask for the body, and an entry left behind would stay in memory.
  auto status = channel.send_json(json_of_size(9000));
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "webview gone");
  EXPECT_EQ(queue.size(), 0u);
}

TEST(Channel, ConcurrentSendsGetDistinctIndexes) {
  Page page;
  ChannelDataQueue queue;
  constexpr int kThreads = 4, kEach = 200;
  {
    Channel channel("main", 9, page.runner(), queue);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        // A failed ASSERT here returns from the lambda, so it ends this thread's sends and not the
        // test.
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(channel.send_json("1").ok());
      });
    }
    // The threads use the channel by reference, so they must be joined before the block ends and
    // destroys it.
    for (auto& t : threads) t.join();
  }
  ASSERT_EQ(page.scripts.size(), static_cast<std::size_t>(kThreads * kEach + 1));
  std::set<std::string> messages;
  // The bodies are all alike, so two scripts can differ only in their index; a repeated index
  // would leave fewer than 800 texts in the set. The last script is the end marker and is not
  // counted.
  for (std::size_t i = 0; i + 1 < page.scripts.size(); ++i) messages.insert(page.scripts[i].second);
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(page.scripts.back().second,
            "window.__QUARN_INTERNALS__.runCallback(9, { end: true, index: 800 })");
}

TEST(ChannelDataQueue, IdsCountFromZeroAndBodiesLeaveOnce) {
  ChannelDataQueue queue;
  EXPECT_EQ(queue.push(JsonResult{"1"}), 0u);
  EXPECT_EQ(queue.push(BytesResult{{1}}), 1u);
  EXPECT_TRUE(queue.take(1).has_value());
  EXPECT_FALSE(queue.take(1).has_value());
  // Id 1 is free again but is not reused, so a late second fetch of it cannot receive another
  // message.
  EXPECT_EQ(queue.push(JsonResult{"2"}), 2u);
  // Ids 0 and 2 are still waiting.
  EXPECT_EQ(queue.size(), 2u);
}

}  // namespace
}  // namespace vq::bridge
