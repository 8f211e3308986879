/*
 * Exercises a task queue that other threads post to and one designated thread drains. A small
 * fixture makes the test thread that designated thread: the queue's wake callback sets a flag
 * under a mutex, and a pump loop waits for the flag and drains. The tests cover ordering, running
 * a task at once, blocking calls from a worker, and closing. A worker blocked on a result needs
 * the test thread to pump or to close the queue before it can be joined.
 */
#include "runtime/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vq::runtime {
namespace {

// The test thread plays the main thread: the queue's wake signals it, and it
// drains the queue whenever woken.
class QueueOnThisThread {
 public:
  // The queue takes the constructing thread as its main thread, so the fixture has to be created
  // on the thread that will drain.
  QueueOnThisThread() : queue(std::this_thread::get_id()) {
    queue.set_wake([this] {
      std::lock_guard lock(m);
      woken = true;
      cv.notify_all();
    });
  }

  // Drains whenever woken until `done` holds or the time is up.
  template <class Pred>
  bool pump_until(Pred done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so work that finished during the last round
    // still counts as success.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      bool drain;
      {
        std::unique_lock lock(m);
        // The short timeout makes the loop look at the condition again even without a wake, for
        // example when a worker sets its flag after its last task has been drained.
        drain = cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return woken; });
        // Cleared under the lock and before draining, so a wake that arrives during the drain sets
        // it again and is not lost.
        woken = false;
      }
      // Runs after the lock is released, because the wake callback takes the same mutex and a post
      // made meanwhile would otherwise block.
      if (drain) queue.drain();
    }
    return true;
  }

  runtime::MainQueue queue;
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
};

TEST(MainQueue, TasksFromManyThreadsRunOnTheMainThreadInPostingOrderPerThread) {
  QueueOnThisThread q;
  const auto main_id = std::this_thread::get_id();
  std::mutex m;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence)
  std::atomic<bool> off_main{false};
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(q.queue
                        .post({[&, t, i] {
                          if (std::this_thread::get_id() != main_id) off_main = true;
                          std::lock_guard lock(m);
                          ran.emplace_back(t, i);
                        }})
                        .ok());
      }
    });
  }
  // Waits for all 4 * 200 = 800 tasks; the mutex is needed because the tasks write the same
  // vector.
  ASSERT_TRUE(q.pump_until([&] {
    std::lock_guard lock(m);
    return ran.size() == kThreads * kEach;
  }));
  for (auto& t : threads) t.join();
  EXPECT_FALSE(off_main);
  std::vector<int> next(kThreads, 0);
  // Each thread has its own counter, so interleaving is free: (0,0), (1,0), (0,1) passes, while
  // (0,1) before (0,0) fails.
  for (auto [t, i] : ran) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST(MainQueue, InvokeRunsAtOnceOnTheMainThreadOnlyWhenNothingIsQueued) {
  QueueOnThisThread q;
  std::vector<int> order;
  ASSERT_TRUE(q.queue.invoke({[&] { order.push_back(1); }}).ok());
  EXPECT_EQ(order, std::vector<int>{1});  // ran inside invoke

  // Unlike invoke, post queues the task even when called on the main thread.
  ASSERT_TRUE(q.queue.post({[&] { order.push_back(2); }}).ok());
  ASSERT_TRUE(q.queue.invoke({[&] { order.push_back(3); }}).ok());
  EXPECT_EQ(order, std::vector<int>{1});  // queued behind 2, not ahead of it
  q.queue.drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, CallOnMainReturnsTheResultToAWaitingThread) {
  QueueOnThisThread q;
  std::atomic<bool> done{false};
  // Starts as an error so that a worker that never stored its answer could not pass. The test
  // thread reads it only after the join.
  base::Result<int> result = base::make_error("unset");
  std::thread worker([&] {
    result = runtime::call_on_main<int>(q.queue, [] { return base::Result<int>(42); });
    done = true;
  });
  ASSERT_TRUE(q.pump_until([&] { return done.load(); }));
  worker.join();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 42);
}

TEST(MainQueue, ClosingCancelsWaitersAndRefusesNewWork) {
  QueueOnThisThread q;
  base::Result<int> result(0);
  std::thread worker(
      [&] { result = runtime::call_on_main<int>(q.queue, [] { return base::Result<int>(1); }); });
  // Close once the worker's task is queued (the wake says so), without
  // running it; the worker must not hang.
  {
    std::unique_lock lock(q.m);
    q.cv.wait_for(lock, std::chrono::seconds(10), [&] { return q.woken; });
  }
  q.queue.close();
  worker.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "the event loop is not running");

  bool ran = false;
  auto status = q.queue.post({[&] { ran = true; }});
  EXPECT_FALSE(status.ok());
  // Draining after the close shows that the refused task was not quietly kept.
  q.queue.drain();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vq::runtime
