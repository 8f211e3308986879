// The instance socket under many second launches at once, stopped from
// another thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "single_instance/message.h"
#include "single_instance/socket.h"

namespace vq::single_instance {
namespace {

// Binds an instance listener to a socket in a fresh temporary directory, serves it on one thread
// and sends 160 messages to it from eight others. Senders count deliveries in an atomic, while the
// serving side puts each message's last argument into a set under a mutex, so a lost message
// leaves the set short. The order matters: launchers are joined, the set is polled until it
// catches up, then stop() lets serve() return so that the server thread can be joined.
TEST(InstanceSocket, ConcurrentLaunchesAreAllDeliveredAndStopEndsServing) {
  const test::TempDir temp("vq-instance");
  const std::filesystem::path& dir = temp.path();
  const std::string path = (dir / "si.sock").string();

  auto listener = single_instance::InstanceListener::bind(path);
  ASSERT_TRUE(listener.ok()) << listener.message();
  std::mutex received_mutex;
  std::set<std::string> received;
  std::atomic<int> errors{0};
  std::thread server([&] {
    (*listener)->serve(
        [&](single_instance::InstanceMessage message) {
          std::lock_guard lock(received_mutex);
          received.insert(message.arguments.back());
        },
        [&](const std::string&) { errors.fetch_add(1); });
  });

  constexpr int kLaunchers = 8;
  constexpr int kEach = 20;
  std::atomic<int> delivered{0};
  std::vector<std::thread> launchers;
  for (int t = 0; t < kLaunchers; ++t) {
    launchers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The code is unique per message: thread 2 at i = 5 sends 45, and the range runs from 0 to
        // 159, so equal arguments can't collapse in the set.
        auto message = single_instance::encode_instance_message(
            "/home", {"velquin", "velquin://auth/callback?code=" + std::to_string(t * kEach + i)});
        if (single_instance::notify_running_instance(path, message).outcome ==
            single_instance::NotifyOutcome::kDelivered) {
          delivered.fetch_add(1);
        }
      }
    });
  }
  for (auto& launcher : launchers) launcher.join();
  // Delivered means written; the listener may still be reading the last ones.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(received_mutex);
      // delivered is final by now, since the launchers are joined. After 500 waits of 10 ms the
      // loop gives up and leaves a shortfall to the checks below.
      if (received.size() == static_cast<std::size_t>(delivered.load())) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  (*listener)->stop();
  server.join();

  EXPECT_EQ(delivered.load(), kLaunchers * kEach);
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kLaunchers * kEach));
  EXPECT_EQ(errors.load(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vq::single_instance
