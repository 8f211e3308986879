#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace vq::base {
namespace {

using namespace std::chrono_literals;

// Generous: only there so that a fault fails the test instead of hanging it.
constexpr auto kNoHang = 60s;

// Tasks that hold a worker until released.
class Blockers {
 public:
  ~Blockers() {
    if (!released_) release();
  }
  // Tasks are made first and then posted in one quick burst.
  void post_to(WorkerPool& pool, int count) {
    std::vector<Task> tasks;
    for (int i = 0; i < count; ++i) {
      auto started = std::make_shared<std::promise<void>>();
      started_.push_back(started->get_future());
      tasks.emplace_back([release = release_, started] {
        started->set_value();
        release.wait();
      });
    }
    for (auto& task : tasks) pool.post(std::move(task));
  }
  bool all_started() {
    for (auto& f : started_) {
      if (f.wait_for(kNoHang) != std::future_status::ready) return false;
    }
    return true;
  }
  void release() {
    released_ = true;
    gate_.set_value();
  }

 private:
  std::promise<void> gate_;
  std::shared_future<void> release_ = gate_.get_future().share();
  std::vector<std::future<void>> started_;
  bool released_ = false;
};

TEST(WorkerPool, RunsEveryTaskPostedFromManyThreads) {
  WorkerPool pool;
  EXPECT_GE(pool.thread_count(), 4u);
  constexpr int kPosters = 8;
  constexpr int kEach = 500;
  std::atomic<int> ran{0};
  std::latch done(kPosters * kEach);
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(pool.post([&] {
          ran.fetch_add(1);
          done.count_down();
        }));
      }
    });
  }
  for (auto& t : posters) t.join();
  done.wait();
  EXPECT_EQ(ran.load(), kPosters * kEach);
}

bool wait_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kNoHang;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(WorkerPool, BlockedWorkersDoNotStarveNewTasks) {
  WorkerPool pool(WorkerPool::Options{.min_threads = 8, .max_threads = 64});
  // Posting in a burst to idle workers, faster than they wake up, is where a
  // pool that counts only idle workers (not the tasks already promised to
  // them) leaves tasks behind a blocked worker. Whether a burst outruns the
  // wake-ups is up to the scheduler, so such a fault shows up often, not
  // always.
  ASSERT_TRUE(wait_until([&] { return pool.idle_count() == 8; }));
  Blockers blockers;
  blockers.post_to(pool, 48);
  ASSERT_TRUE(blockers.all_started());
  EXPECT_GE(pool.thread_count(), 48u);

  std::promise<void> ran;
  auto ran_future = ran.get_future();
  pool.post([&] { ran.set_value(); });
  EXPECT_EQ(ran_future.wait_for(kNoHang), std::future_status::ready);
  blockers.release();
}

TEST(WorkerPool, ABurstOfShortTasksIsServedByTheRunningWorkers) {
  // Extra workers come only for tasks left waiting; with the wait set out
  // of reach, a burst runs on the one worker there is.
  WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 64, .spawn_delay = 1h});
  constexpr int kTasks = 500;
  std::latch done(kTasks);
  for (int i = 0; i < kTasks; ++i) pool.post([&] { done.count_down(); });
  done.wait();
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(WorkerPool, AQueueThatMovesGetsNoNewThreads) {
  // The tasks keep the one worker busy for ten times the spawn delay, but it
  // takes the next one every couple of milliseconds: no worker is held, and
  // more threads would only crowd the processors. (A scheduler that stalls
  // the worker for a whole delay may add one now and then.)
  WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 64, .spawn_delay = 20ms});
  constexpr int kTasks = 100;
  std::latch done(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    pool.post([&] {
      std::this_thread::sleep_for(2ms);
      done.count_down();
    });
  }
  done.wait();
  EXPECT_LE(pool.thread_count(), 3u);
}

TEST(WorkerPool, AtTheCapTasksWaitForAFreeWorker) {
  WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 2});
  Blockers blockers;
  blockers.post_to(pool, 2);
  ASSERT_TRUE(blockers.all_started());
  std::atomic<bool> ran{false};
  std::promise<void> done;
  pool.post([&] {
    ran = true;
    done.set_value();
  });
  EXPECT_EQ(pool.thread_count(), 2u);
  EXPECT_FALSE(ran.load());  // both workers are held, so it cannot have run
  blockers.release();
  EXPECT_EQ(done.get_future().wait_for(kNoHang), std::future_status::ready);
}

TEST(WorkerPool, TasksMayPostTasksAndOwnMoveOnlyState) {
  WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 4});
  std::promise<std::string> result;
  auto future = result.get_future();
  auto payload = std::make_unique<std::string>("moved in");
  pool.post([&pool, &result, payload = std::move(payload)]() mutable {
    pool.post([&result, payload = std::move(payload)]() mutable {
      result.set_value(std::move(*payload));
    });
  });
  ASSERT_EQ(future.wait_for(kNoHang), std::future_status::ready);
  EXPECT_EQ(future.get(), "moved in");
}

TEST(WorkerPool, ShutdownRunsQueuedTasksJoinsAndRefusesMore) {
  WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 1});
  std::atomic<int> ran{0};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  pool.post([open] { open.wait(); });
  for (int i = 0; i < 100; ++i) pool.post([&] { ran.fetch_add(1); });
  std::thread opener([&] { gate.set_value(); });
  pool.shutdown();
  opener.join();
  EXPECT_EQ(ran.load(), 100);
  EXPECT_EQ(pool.thread_count(), 0u);

  auto dropped = std::make_shared<int>(0);
  std::weak_ptr<int> watch = dropped;
  EXPECT_FALSE(pool.post([&ran, dropped = std::move(dropped)] { ran.fetch_add(1); }));
  EXPECT_TRUE(watch.expired());  // the refused task was destroyed, not kept
  EXPECT_EQ(ran.load(), 100);
  pool.shutdown();  // again: harmless
}

TEST(WorkerPool, DestructorWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  std::promise<void> started;
  {
    WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 1});
    pool.post([&] {
      started.set_value();
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(kNoHang), std::future_status::ready);
  }
  EXPECT_TRUE(finished.load());
}

TEST(WorkerPool, SurplusThreadsEndWhenIdle) {
  WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 8, .idle_timeout = 5ms});
  Blockers blockers;
  blockers.post_to(pool, 5);
  ASSERT_TRUE(blockers.all_started());
  EXPECT_GE(pool.thread_count(), 5u);
  blockers.release();
  EXPECT_TRUE(wait_until([&] { return pool.thread_count() == 1; }));
  // And the remaining worker still serves.
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kNoHang), std::future_status::ready);
}

TEST(WorkerPool, AThrowingTaskIsLoggedAndTheWorkerCarriesOn) {
  std::mutex mutex;
  std::vector<std::string> errors;
  set_log_sink([&](const LogRecord& r) {
    std::lock_guard lock(mutex);
    if (r.level == LogLevel::kError)
      errors.push_back(std::string(r.target) + ": " + std::string(r.text));
  });
  set_max_log_level(LogLevel::kError);
  {
    WorkerPool pool(WorkerPool::Options{.min_threads = 1, .max_threads = 1});
    pool.post([] { throw std::runtime_error("boom"); });
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(kNoHang), std::future_status::ready);
  }
  set_log_sink(nullptr);
  set_max_log_level(LogLevel::kOff);
  EXPECT_EQ(errors, std::vector<std::string>{"worker_pool: task ended with an exception: boom"});
}

TEST(WorkerPool, GlobalIsOneSharedPool) {
  WorkerPool& pool = WorkerPool::global();
  EXPECT_EQ(&pool, &WorkerPool::global());
  EXPECT_GE(pool.thread_count(), 4u);
  std::promise<void> ran;
  ASSERT_TRUE(pool.post([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(kNoHang), std::future_status::ready);
}

}  // namespace
}  // namespace vq::base
