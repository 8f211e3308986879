// One window manager for the whole test program (see x_session.h).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "bridge/services/x_session.h"

namespace vq::test {

namespace {

class WindowManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      error_ = "no X display";
      return;
    }
    // Blocks until openbox is ready or has failed, so the outcome is settled before a test runs.
    wm_.emplace();
    error_ = wm_->error();
  }
  void TearDown() override { wm_.reset(); }
  const std::string& error() const { return error_; }

 private:
  std::optional<WindowManager> wm_;
  // Non-empty until SetUp runs, because an empty string means that the manager is running.
  std::string error_ = "the test environment has not started";
};

// Registered during static initialisation, ahead of the test run. GoogleTest owns and deletes the
// object.
auto* const environment = static_cast<WindowManagerEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment));

}  // namespace

std::string window_manager_error() {
  return environment->error();
}

}  // namespace vq::test
