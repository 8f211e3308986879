/*
 * Checks the process-wide logger: one sink, one maximum level, and macros that format their
 * arguments only when both let the record through. The LogTest fixture installs a sink that
 * collects records under a mutex, and its arg() counts how often a log argument is evaluated, so a
 * zero count proves that nothing was formatted. Level and sink are global, so TearDown puts both
 * back to off after each fixture test.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::base {
namespace {

struct Captured {
  LogLevel level;
  std::string target;
  std::string text;
  bool operator==(const Captured&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints records readably when a comparison
// fails.
void PrintTo(const Captured& c, std::ostream* os) {
  *os << log_level_name(c.level) << " " << c.target << ": " << c.text;
}

class LogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The sink captures this fixture, so it must be detached before the fixture is destroyed. The
    // reset also restores the defaults the first test expects.
    set_log_sink(nullptr);
    set_max_log_level(LogLevel::kOff);
  }

  void attach() {
    set_log_sink([this](const LogRecord& r) {
      std::lock_guard lock(mutex_);
      // Copies target and text into owned strings, so the stored entry does not depend on the
      // record after the call.
      records_.push_back({r.level, std::string(r.target), std::string(r.text)});
    });
  }

  std::vector<Captured> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // Counts evaluations of a log argument, i.e. whether formatting happened.
  int evaluated_ = 0;
  int arg() { return ++evaluated_; }

 private:
  std::mutex mutex_;
  std::vector<Captured> records_;
};

TEST_F(LogTest, OffAndSinklessByDefaultSoNothingIsFormatted) {
  EXPECT_EQ(max_log_level(), LogLevel::kOff);
  for (auto level : {LogLevel::kError, LogLevel::kWarn, LogLevel::kInfo, LogLevel::kDebug}) {
    EXPECT_FALSE(log_enabled(level));
  }
  VQ_LOG_ERROR("app_lib", "value {}", arg());
  EXPECT_EQ(evaluated_, 0);
}

TEST_F(LogTest, NeedsBothASinkAndALevel) {
  attach();
  VQ_LOG_ERROR("app_lib", "value {}", arg());  // level still off
  set_log_sink(nullptr);
  set_max_log_level(LogLevel::kDebug);
  VQ_LOG_ERROR("app_lib", "value {}", arg());  // no sink
  EXPECT_EQ(evaluated_, 0);
  EXPECT_TRUE(records().empty());
  EXPECT_FALSE(log_enabled(LogLevel::kOff));
}

TEST_F(LogTest, DeliversRecordsUpToTheMaximumLevel) {
  attach();
  set_max_log_level(LogLevel::kWarn);
  VQ_LOG_ERROR("app_lib", "failed: {}", "boom");
  VQ_LOG_WARN("updater", "careful {}", 2);
  VQ_LOG_INFO("app_lib", "info {}", arg());
  VQ_LOG_DEBUG("app_lib", "debug {}", arg());
  // kOff is a threshold, not a level to log at: a record carrying it is dropped even with a sink
  // attached.
  VQ_LOG(LogLevel::kOff, "app_lib", "never {}", arg());
  EXPECT_EQ(evaluated_, 0);
  set_max_log_level(LogLevel::kDebug);
  VQ_LOG_DEBUG("app_lib", "checking for updates {}", "https://example.com/latest.json");
  // log_write takes finished text, so the braces stay as they are.
  log_write(LogLevel::kInfo, "t", "pre-formatted {}");
  EXPECT_EQ(
      records(),
      (std::vector<Captured>{
          {LogLevel::kError, "app_lib", "failed: boom"},
          {LogLevel::kWarn, "updater", "careful 2"},
          {LogLevel::kDebug, "app_lib", "checking for updates https://example.com/latest.json"},
          {LogLevel::kInfo, "t", "pre-formatted {}"},
      }));
}

TEST_F(LogTest, DetachingTheSinkStopsDelivery) {
  attach();
  set_max_log_level(LogLevel::kInfo);
  VQ_LOG_INFO("a", "one");
  set_log_sink(nullptr);
  VQ_LOG_INFO("a", "two {}", arg());
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(evaluated_, 0);
}

TEST_F(LogTest, ConcurrentWritersAndSinkSwaps) {
  attach();
  set_max_log_level(LogLevel::kInfo);
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) VQ_LOG_INFO("worker", "{}:{}", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  // The writers are joined, so the count is final: 8 * 500 = 4000.
  auto got = records();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEach));

  // Swapping sinks while others log must neither crash nor lose the sink
  // being called.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) VQ_LOG_INFO("worker", "x");
  });
  // Each pass swaps the sink twice while the writer keeps logging, so a swap can fall in the
  // middle of a call.
  for (int i = 0; i < 200; ++i) {
    set_log_sink([](const LogRecord&) {});
    attach();
  }
  // Stop and join come before the test ends, since destroying a joinable std::thread terminates
  // the program.
  stop = true;
  writer.join();
}

TEST(LogLevelName, NamesEachLevel) {
  EXPECT_EQ(log_level_name(LogLevel::kError), "ERROR");
  EXPECT_EQ(log_level_name(LogLevel::kWarn), "WARN");
  EXPECT_EQ(log_level_name(LogLevel::kInfo), "INFO");
  EXPECT_EQ(log_level_name(LogLevel::kDebug), "DEBUG");
  EXPECT_EQ(log_level_name(LogLevel::kOff), "OFF");
}

}  // namespace
}  // namespace vq::base
