// The bridge's runtime at its end: commands on the worker pool may hold
// channels past it. Run under AddressSanitizer (preset `asan`), where a send
// that reached the freed runtime would stop the test.

#include "bridge/bridge_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/worker_pool.h"

namespace vq::bridge {
namespace {

using namespace std::chrono_literals;

// The pages of one program run, as its runtime reaches them. Shared with
// the runner, so it outlives the runtime like the real windows do.
struct Pages {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> scripts;

  static ScriptRunner runner(std::shared_ptr<Pages> pages) {
    return [pages](std::string_view, std::string script) -> base::Status {
      std::lock_guard lock(pages->mutex);
      pages->scripts.push_back(std::move(script));
      pages->changed.notify_all();
      return {};
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return scripts.size();
  }
  bool wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return scripts.size() >= n; });
  }
};

// A download on the worker pool that streams progress over its channel
// until told to finish, then a last message, then drops the channel (the
// end marker). Every send's outcome is kept.
struct Download : std::enable_shared_from_this<Download> {
  std::atomic<bool> finish{false};
  std::mutex mutex;
  std::vector<base::Status> after_finish;
  std::promise<void> done;

  void start(std::shared_ptr<Channel> channel) {
    auto self = shared_from_this();
    ASSERT_TRUE(base::WorkerPool::global().post([self, channel = std::move(channel)]() mutable {
      Download* const download = self.get();
      (void)channel->send_json(R"({"event":"Started","data":{"contentLength":null}})");
      while (!download->finish) {
        (void)channel->send_json(R"({"event":"Progress","data":{"chunkLength":4096}})");
        std::this_thread::sleep_for(1ms);
      }
      auto last = channel->send_json(R"({"event":"Finished"})");
      {
        std::lock_guard lock(download->mutex);
        download->after_finish.push_back(std::move(last));
      }
      channel.reset();  // the end marker
      download->done.set_value();
    }));
  }
};

// What the application does with the bridge when its event loop has ended,
// then the state store letting go of it.
void exit_program(std::shared_ptr<BridgeRuntime>& runtime) {
  runtime->resources().clear();
  runtime->stop();
  runtime.reset();
}

TEST(BridgeRuntime, ExitAndRestartWhileADownloadStreamsProgressOverItsChannel) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart" : "exit");
    auto pages = std::make_shared<Pages>();
    auto runtime = std::make_shared<BridgeRuntime>(Pages::runner(pages), "key");
    auto download = std::make_shared<Download>();
    download->start(runtime->channel("main", 7));
    EXPECT_TRUE(pages->wait_for_count(20)) << "the download never streamed";

    exit_program(runtime);
    const std::size_t delivered = pages->count();

    // A restart builds the bridge anew in a program of its own; here in the
    // same process, so its memory may take the old one's place.
    std::shared_ptr<Pages> next_pages;
    std::shared_ptr<BridgeRuntime> next;
    if (restart) {
      next_pages = std::make_shared<Pages>();
      next = std::make_shared<BridgeRuntime>(Pages::runner(next_pages), "next key");
    }

    // The download goes on for a while, then ends and drops its channel.
    std::this_thread::sleep_for(20ms);
    download->finish = true;
    ASSERT_EQ(download->done.get_future().wait_for(10s), std::future_status::ready);

    // Nothing was delivered after the exit, nothing reached the new bridge,
    // and the sends that came too late were told so.
    EXPECT_EQ(pages->count(), delivered);
    ASSERT_GT(delivered, 0u);
    EXPECT_EQ(pages->scripts.back().find("end: true"), std::string::npos);
    ASSERT_EQ(download->after_finish.size(), 1u);
    EXPECT_EQ(download->after_finish[0].message(), "the page bridge is not running");
    if (next_pages) {
      EXPECT_EQ(next_pages->count(), 0u);
    }
    // What did arrive came in order, from index 0.
    for (std::size_t i = 0; i < delivered; ++i) {
      EXPECT_NE(pages->scripts[i].find("index: " + std::to_string(i) + " }"), std::string::npos)
          << pages->scripts[i];
    }
  }
}

TEST(BridgeRuntime, StoppingWaitsForAScriptBeingHandedOverAndReleasesTheRunner) {
  std::promise<void> entered;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> runner_state = held;
  ScriptRunner slow = [held = std::move(held), &entered, release_future](
                          std::string_view, std::string) -> base::Status {
    entered.set_value();
    release_future.wait();
    return {};
  };
  auto runtime = std::make_shared<BridgeRuntime>(std::move(slow), "key");
  auto runner = runtime->script_runner();

  std::thread sender([&] { EXPECT_TRUE(runner("main", "1").ok()); });
  entered.get_future().wait();
  auto stopped = std::async(std::launch::async, [&] { runtime->stop(); });
  EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
  sender.join();

  // The runner went with the stop; what is asked later fails.
  EXPECT_TRUE(runner_state.expired());
  EXPECT_EQ(runner("main", "2").message(), "the page bridge is not running");
  EXPECT_EQ(runtime->run_script("main", "3").message(), "the page bridge is not running");
  runtime.reset();
  EXPECT_EQ(runner("main", "4").message(), "the page bridge is not running");
}

TEST(BridgeRuntime, EventsStopWithTheRuntime) {
  auto pages = std::make_shared<Pages>();
  auto runtime = std::make_shared<BridgeRuntime>(Pages::runner(pages), "key");
  ASSERT_TRUE(runtime->events().listen("main", "e", EventTarget::any(), 1));
  EXPECT_TRUE(runtime->events().emit("e", nullptr).ok());
  const std::size_t delivered = pages->count();
  runtime->stop();
  EXPECT_EQ(runtime->events().emit("e", nullptr).message(), "the page bridge is not running");
  EXPECT_EQ(pages->count(), delivered);
}

}  // namespace
}  // namespace vq::bridge
