/*
 * Tests responders that deliver at most one answer to a callback, however many copies exist.
 * Copies share one settled state: the first answer goes through, later ones report false, and a
 * fallback is sent when the last copy goes away unanswered. The command responder applies the same
 * rule to JSON, bytes and error answers for a page.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/once_responder.h"
#include "runtime/command.h"

namespace vq::runtime {
namespace {

TEST(OnceResponder, FirstAnswerWinsAcrossThreads) {
  std::mutex m;
  std::vector<int> received;
  {
    base::OnceResponder<int> responder([&](int v) {
      std::lock_guard lock(m);
      received.push_back(v);
    });
    std::atomic<int> wins{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // Each thread captures its own copy of the responder, so exactly one win out of eight proves
      // that the copies share their state.
      threads.emplace_back([responder, i, &wins] {
        if (responder.respond(i)) ++wins;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wins.load(), 1);
    // The original reports settled although the winning answer came through a copy.
    EXPECT_TRUE(responder.settled());
  }
  ASSERT_EQ(received.size(), 1u);  // and no fallback after the last copy went
}

TEST(OnceResponder, DroppingEveryCopyUnansweredSendsTheFallback) {
  std::vector<int> received;
  {
    // The second function makes the fallback value. Two copies go out of scope here, yet only one
    // -1 may arrive.
    base::OnceResponder<int> responder([&](int v) { received.push_back(v); }, [] { return -1; });
    base::OnceResponder<int> copy = responder;
    (void)copy;
  }
  EXPECT_EQ(received, std::vector<int>{-1});
}

TEST(CommandResponder, AnswersAsJsonTextBytesOrErrorString) {
  std::vector<window_shell::InvokeResponse> got;
  runtime::CommandResponder ok(
      [&](window_shell::InvokeResponse r) { got.push_back(std::move(r)); });
  ok.ok(nlohmann::json{{"a", 1}});
  // The answer is already given, so this is refused and adds no entry to the list.
  EXPECT_FALSE(ok.error("late"));
  runtime::CommandResponder bytes(
      [&](window_shell::InvokeResponse r) { got.push_back(std::move(r)); });
  bytes.ok_bytes({1, 2});
  runtime::CommandResponder err(
      [&](window_shell::InvokeResponse r) { got.push_back(std::move(r)); });
  err.error("boom");
  {
    runtime::CommandResponder dropped(
        [&](window_shell::InvokeResponse r) { got.push_back(std::move(r)); });
  }

  // One entry for each of the four responders, in the order they settled; the dropped one comes
  // last.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::get<window_shell::JsonResult>(got[0]).text, R"({"a":1})");
  EXPECT_EQ(std::get<window_shell::BytesResult>(got[1]).bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(std::get<window_shell::ErrorResult>(got[2]).value, nlohmann::json("boom"));
  // A command that forgot to answer still settles the page's promise.
  EXPECT_EQ(std::get<window_shell::ErrorResult>(got[3]).value,
            nlohmann::json("the command ended without a response"));
}

TEST(CommandResponder, InvalidUtf8InAResultDoesNotThrow) {
  std::string text;
  runtime::CommandResponder r([&](window_shell::InvokeResponse resp) {
    text = std::get<window_shell::JsonResult>(resp).text;
  });
  // The byte 0xff is never valid in UTF-8, and the JSON library's default dump throws on it. The
  // literal is split because "\xffb" would be read as a single hex escape.
  EXPECT_TRUE(
      r.ok(nlohmann::json(std::string("a\xff"
                                      "b"))));
  // The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and its neighbours a and b
  // survive.
  EXPECT_EQ(text,
            "\"a\xEF\xBF\xBD"
            "b\"");
}

}  // namespace
}  // namespace vq::runtime
