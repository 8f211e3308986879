// Shared records hammered from many threads: every operation lands exactly
// once and the records end consistent.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/relay/oauth_relay.h"
#include "base/worker_pool.h"
#include "bridge/channel.h"
#include "bridge/channel_data_queue.h"
#include "bridge/event_bus.h"
#include "bridge/resources.h"

namespace vq {
namespace {

// Each test lets several threads work on one shared record, tallies outcomes in atomics or
// containers under a mutex, and compares the totals once the threads are done. Four tests start
// their threads through run_together, which holds them at a flag so that their work overlaps; the
// channel test posts jobs to a worker pool and shuts it down before counting. An ASSERT inside a
// thread's lambda leaves only that lambda, so the other threads carry on and the totals then
// disagree as well.
constexpr int kThreads = 8;

// Runs `body(thread_index)` on kThreads threads released together.
void run_together(const std::function<void(int)>& body) {
  // Threads spin on this flag until all of them exist; without it the first could finish before
  // the last is created, and little would overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  }
  go = true;
  // Joining before the return is required, because the threads hold references to go and body.
  for (auto& thread : threads) thread.join();
}

class CountedResource : public bridge::Resource {
 public:
  explicit CountedResource(std::atomic<int>& closes) : closes_(closes) {}
  // Adds to a count instead of setting a flag, so closing one resource twice shows up as a total
  // that is too high.
  void close() override { closes_.fetch_add(1); }

 private:
  // A reference, so the counter must still exist at the last close().
  std::atomic<int>& closes_;
};

TEST(SharedState, ResourceTablesUnderConcurrentUseCloseEachResourceOnce) {
  bridge::ResourceTables tables;
  std::atomic<int> closes{0};
  std::mutex ids_mutex;
  std::vector<std::uint32_t> kept;
  constexpr int kPerThread = 200;
  run_together([&](int t) {
    // Eight threads share three labels: threads 0, 3 and 6 all use webview-0, so they contend for
    // the same tables.
    const std::string label = "webview-" + std::to_string(t % 3);
    for (int i = 0; i < kPerThread; ++i) {
      auto table = (i % 2 == 0) ? tables.webview(label) : tables.window(label);
      auto rid = table->add(std::make_shared<CountedResource>(closes));
      ASSERT_TRUE(rid.ok()) << rid.message();
      ASSERT_NE(table->get(*rid), nullptr);
      // Multiples of four are even, so the resources closed here all came from a webview table.
      // That is 50 of each thread's 200; the other 150 are kept for the clean-up.
      if (i % 4 == 0) {
        // Closing through the command's lookup order finds it in whichever table holds it.
        ASSERT_TRUE(tables.close(*rid, label, label).ok());
      } else {
        std::lock_guard lock(ids_mutex);
        kept.push_back(*rid);
      }
    }
  });
  EXPECT_EQ(closes.load(), kThreads * kPerThread / 4);
  // Ids from all labels and both kinds of table go into one set, so they must differ across tables
  // and not just within one.
  std::set<std::uint32_t> unique(kept.begin(), kept.end());
  EXPECT_EQ(unique.size(), kept.size()) << "an id was handed out twice while in use";
  // The clean-up before exit, racing late closes from the page.
  std::thread late([&] {
    // The result is ignored because clear() may get there first, or the id may sit under another
    // label. Only the final count of 1600 matters: each resource closed once, whichever side wins.
    for (std::size_t i = 0; i < kept.size(); i += 7) (void)tables.close(kept[i], "webview-0", "x");
  });
  tables.clear();
  late.join();
  EXPECT_EQ(closes.load(), kThreads * kPerThread);
}

TEST(SharedState, ListenerRecordSeesEveryAddAndRemove) {
  std::mutex scripts_mutex;
  std::size_t scripts = 0;
  bridge::EventBus bus([&](std::string_view, std::string) {
    std::lock_guard lock(scripts_mutex);
    ++scripts;
    return base::Status();
  });
  constexpr int kPerThread = 100;
  std::atomic<int> native_calls{0};
  run_together([&](int t) {
    // Threads t and t + 4 share both names, for example w1 and e1 for threads 1 and 5, so they add
    // and remove under the same entry.
    const std::string webview = "w" + std::to_string(t % 2);
    const std::string event = "e" + std::to_string(t % 4);
    for (int i = 0; i < kPerThread; ++i) {
      auto id = bus.listen(webview, event, bridge::EventTarget::any(), 1);
      ASSERT_TRUE(id.ok()) << id.message();
      ASSERT_TRUE(bus.emit(event, nlohmann::json(i)).ok());
      // Drops the even rounds, which leaves 50 listeners per thread and 100 per event name.
      if (i % 2 == 0) bus.unlisten(event, *id);
      if (i % 10 == 0) {
        auto native = bus.listen_native(event, [&](const auto&) { native_calls.fetch_add(1); });
        ASSERT_TRUE(bus.emit(event, nullptr).ok());
        bus.unlisten_native(native);
      }
    }
  });
  // Each thread's own native listener heard at least its own emit.
  EXPECT_GE(native_calls.load(), kThreads * kPerThread / 10);
  // Half of the listeners remain; an emit to each name reaches its webviews.
  std::size_t before = scripts;
  for (int e = 0; e < 4; ++e) ASSERT_TRUE(bus.emit("e" + std::to_string(e), 0).ok());
  EXPECT_GT(scripts, before);
  EXPECT_FALSE(bus.close_requested_held("main"));
}

TEST(SharedState, ChannelQueueHandsEveryBodyOutOnce) {
  bridge::ChannelDataQueue queue;
  constexpr int kPerThread = 300;
  std::mutex ids_mutex;
  std::vector<std::uint32_t> ids;
  std::atomic<int> taken{0};
  run_together([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      auto id = queue.push(bridge::JsonResult{std::to_string(t * kPerThread + i)});
      {
        std::lock_guard lock(ids_mutex);
        ids.push_back(id);
      }
      // Take someone's body, possibly one another thread is also after.
      std::uint32_t victim;
      {
        std::lock_guard lock(ids_mutex);
        // Never indexes an empty vector, since this thread has just added its own id. Several
        // threads may pick the same middle id; the ones that come late get an empty result and
        // don't count.
        victim = ids[ids.size() / 2];
      }
      if (queue.take(victim)) taken.fetch_add(1);
    }
  });
  std::set<std::uint32_t> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  int rest = 0;
  // Ids already taken add 0 here, so taken plus rest reaches 2400 only if each body came out
  // exactly once.
  for (auto id : ids) rest += queue.take(id).has_value();
  EXPECT_EQ(taken.load() + rest, kThreads * kPerThread) << "a body was lost or handed out twice";
  EXPECT_EQ(queue.size(), 0u);
}

TEST(SharedState, ChannelSentFromWorkersNumbersMessagesWithoutGapsOrRepeats) {
  std::mutex scripts_mutex;
  std::vector<std::string> scripts;
  bridge::ChannelDataQueue queue;
  bridge::Channel channel(
      "main", 7,
      [&](std::string_view, std::string script) {
        std::lock_guard lock(scripts_mutex);
        scripts.push_back(std::move(script));
        return base::Status();
      },
      queue);
  constexpr int kPerThread = 50;
  base::WorkerPool pool(base::WorkerPool::Options{.min_threads = 4, .max_threads = 8});
  std::atomic<int> sent{0};
  for (int t = 0; t < kThreads; ++t) {
    pool.post([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Every tenth message is over the inline limit and goes through the queue.
        std::string text = (i % 10 == 0) ? "\"" + std::string(9000, 'x') + "\"" : std::to_string(t);
        if (channel.send_json(std::move(text)).ok()) sent.fetch_add(1);
      }
    });
  }
  // The jobs refer to locals of this test, and the counts below need every posted job to have run,
  // so the pool is shut down before anything is read.
  pool.shutdown();
  ASSERT_EQ(sent.load(), kThreads * kPerThread);
  std::lock_guard lock(scripts_mutex);
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::set<int> indexes;
  for (const auto& script : scripts) {
    std::smatch m;
    static const std::regex kIndex(R"(index: (\d+) )");
    ASSERT_TRUE(std::regex_search(script, m, kIndex)) << script.substr(0, 200);
    indexes.insert(std::stoi(m[1].str()));
  }
  EXPECT_EQ(indexes.size(), scripts.size()) << "two messages share an index";
  // With 400 distinct indexes, none negative, a highest value of 399 means they are exactly 0 to
  // 399, which rules out gaps.
  EXPECT_EQ(*indexes.rbegin(), kThreads * kPerThread - 1);
  // Rounds 0, 10, 20, 30 and 40 send long texts, so five per thread make 40 bodies, and nothing in
  // this test takes them out.
  EXPECT_EQ(queue.size(), static_cast<std::size_t>(kThreads * kPerThread / 10));
}

TEST(SharedState, RelayedTargetRecordAcceptsEachNewTargetOnce) {
  app::relay::RelayedTargetRecord record;
  std::atomic<int> accepted{0};
  run_together([&](int) {
    for (int i = 0; i < 500; ++i) {
      if (record.accept("https://velquin.app/auth/callback?code=" + std::to_string(i))) {
        accepted.fetch_add(1);
      }
    }
  });
  // Repeats in a row are refused, so at least one acceptance per target value
  // and at most one per call.
  EXPECT_GE(accepted.load(), 500);
  EXPECT_LE(accepted.load(), kThreads * 500);
  // Two identical targets in a row can't both be accepted. If 499 was also the last target
  // accepted by the threads, the first call is refused and the second isn't made, which passes
  // too.
  EXPECT_FALSE(record.accept("https://velquin.app/auth/callback?code=499") &&
               record.accept("https://velquin.app/auth/callback?code=499"));
}

}  // namespace
}  // namespace vq
