#include "base/random.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace vq::base {
namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(Random, FillsLargeBuffersCompletely) {
  // The tail of a buffer that a short read left unfilled would stay zero.
  std::vector<std::uint8_t> a(1 << 20), b(1 << 20);
  ASSERT_TRUE(fill_random(a).ok());
  ASSERT_TRUE(fill_random(b).ok());
  EXPECT_FALSE(all_zero(std::span(a).last(64)));
  EXPECT_FALSE(all_zero(std::span(b).last(64)));
  EXPECT_NE(a, b);
}

TEST(Random, EmptyBufferSucceeds) {
  EXPECT_TRUE(fill_random({}).ok());
}

TEST(Random, ValuesDiffer) {
  std::set<std::uint32_t> values;
  for (int i = 0; i < 64; ++i) {
    auto v = random_u32();
    ASSERT_TRUE(v.ok());
    values.insert(*v);
  }
  EXPECT_GT(values.size(), 60u);
  auto x = random_bytes16();
  auto y = random_bytes16();
  ASSERT_TRUE(x.ok() && y.ok());
  EXPECT_NE(*x, *y);
}

// Signals arriving while a large request is served make getrandom(2) return
// early or fail with EINTR; the buffer must still be filled.
TEST(Random, SurvivesSignalsDuringLargeReads) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_interval.tv_usec = 50;
  timer.it_value.tv_usec = 50;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  std::vector<std::uint8_t> buffer(32 << 20);
  bool ok = true;
  for (int i = 0; i < 4 && ok; ++i) ok = fill_random(buffer).ok();

  itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(all_zero(std::span(buffer).last(64)));
}

// A scripted source: each call hands out at most `step` bytes, after the
// scripted failures (errno values) have been returned.
struct ScriptedSource {
  std::vector<int> errors;
  std::size_t step;
  std::uint8_t next = 1;
  int calls = 0;
  ssize_t operator()(void* buffer, std::size_t length) {
    ++calls;
    if (!errors.empty()) {
      errno = errors.front();
      errors.erase(errors.begin());
      return errno == 0 ? 0 : -1;
    }
    std::size_t n = std::min(length, step);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) out[i] = next++;
    return static_cast<ssize_t>(n);
  }
};

TEST(RandomRetries, ShortReadsAndEintrAreRetried) {
  ScriptedSource source{{EINTR, EINTR}, 3};
  std::vector<std::uint8_t> buffer(10);
  ASSERT_TRUE(detail::fill_random_from(buffer, std::ref(source)).ok());
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(source.calls, 2 + 4);
}

TEST(RandomRetries, FailuresAreReported) {
  for (int error : {EIO, ENOSYS, EFAULT, 0 /* no progress */}) {
    ScriptedSource source{{error}, 100};
    std::vector<std::uint8_t> buffer(10);
    auto status = detail::fill_random_from(buffer, std::ref(source));
    ASSERT_FALSE(status.ok()) << error;
    EXPECT_EQ(status.message(), "failed to get random bytes");
  }
}

}  // namespace
}  // namespace vq::base
