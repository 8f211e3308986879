#pragma once
// Helpers for tests that run the window shell in this process, on the real
// GTK + WebKitGTK engine (under xvfb-run).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "runtime/app.h"
#include "runtime/context.h"

namespace vq::test {

#define VQ_REQUIRE_DISPLAY()                                              \
  do {                                                                    \
    const char* display = std::getenv("DISPLAY");                         \
    if (display == nullptr || *display == '\0') {                         \
      GTEST_SKIP() << "needs an X display: run the tests under xvfb-run"; \
    }                                                                     \
  } while (false)

// A context like the program's, built here from literals.
inline runtime::Context test_context() {
  runtime::Context context;
  context.config.product_name = "Velquin";
  context.config.version = "0.2.15";
  context.config.identifier = "app.velquin.desktop.test";
  context.package.name = "Velquin";
  context.package.version = base::Version::parse("0.2.15").value();
  return context;
}

// Ends the event loop if the test has not ended it in time, so a broken test
// fails instead of hanging.
class Watchdog {
 public:
  Watchdog(runtime::AppHandle app, std::chrono::seconds limit)
      : thread_([this, app, limit] {
          std::unique_lock lock(m_);
          if (!cv_.wait_for(lock, limit, [this] { return stopped_; })) {
            fired_ = true;
            (void)app.request_exit(99);
          }
        }) {}
  ~Watchdog() { stop(); }

  void stop() {
    {
      std::lock_guard lock(m_);
      stopped_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace vq::test
