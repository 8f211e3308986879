// Download progress as channel messages: compact JSON, Started once before
// the first Progress, Finished at the end of the body.

#include "updater/service/download_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace vq::updater {
namespace {

TEST(DownloadEvent, MessagesAreCompactJsonOfTheirEvent) {
  EXPECT_EQ(service::started_event(1024), R"({"event":"Started","data":{"contentLength":1024}})");
  // 18446744073709551615 is 2^64 - 1, the largest std::uint64_t. The length has to be written as
  // an unsigned integer: a signed conversion would print -1, and a double would lose the last
  // digits.
  EXPECT_EQ(service::started_event(18446744073709551615ull),
            R"({"event":"Started","data":{"contentLength":18446744073709551615}})");
  EXPECT_EQ(service::started_event(std::nullopt),
            R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(service::progress_event(0), R"({"event":"Progress","data":{"chunkLength":0}})");
  EXPECT_EQ(service::progress_event(16384), R"({"event":"Progress","data":{"chunkLength":16384}})");
  EXPECT_EQ(service::finished_event(), R"({"event":"Finished"})");
  // The comparisons above fix the exact bytes; this loop checks that the texts also parse. With
  // exceptions turned off, parse returns a discarded value for bad text, so the message can be
  // printed with the failure.
  for (const auto& text :
       {service::started_event(5), service::progress_event(5), service::finished_event()}) {
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
  }
}

// Progress carries the length of its own chunk, not a running total: chunks of 10, 15 and 5 out of
// 30 are reported as 10, 15 and 5, not as 10, 25 and 30.
TEST(DownloadEvent, SequencesFollowTheDownloadsCallbacks) {
  struct Chunk {
    std::size_t length;
    std::optional<std::uint64_t> content_length;
  };
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
    // False leaves out on_finish, so two chunks of 4 out of 100 give Started and two Progress
    // messages but no Finished. An empty body that does finish gives Finished alone, because
    // Started waits for the first chunk.
    bool finished;
    std::vector<std::string> expected;
  } cases[] = {
      {"three chunks",
       {{10, 30}, {15, 30}, {5, 30}},
       true,
       {service::started_event(30), service::progress_event(10), service::progress_event(15),
        service::progress_event(5), service::finished_event()}},
      {"no content length",
       {{7, std::nullopt}},
       true,
       {service::started_event(std::nullopt), service::progress_event(7),
        service::finished_event()}},
      {"empty body", {}, true, {service::finished_event()}},
      {"cut body",
       {{4, 100}, {4, 100}},
       false,
       {service::started_event(100), service::progress_event(4), service::progress_event(4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> sent;
    service::DownloadProgress progress(
        [&](std::string message) { sent.push_back(std::move(message)); });
    for (const Chunk& chunk : c.chunks) progress.on_chunk(chunk.length, chunk.content_length);
    if (c.finished) progress.on_finish();
    EXPECT_EQ(sent, c.expected);
  }
}

}  // namespace
}  // namespace vq::updater
