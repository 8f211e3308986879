#pragma once
// The fixture of tests that run the real `velquin` program under the X
// server: skipped without a display; an X probe and a private home. Xlib
// defines macros such as `Status`: include this after every project header.

#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/x11_probe.h"
#include "support/program_home.h"

namespace vq::test {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      GTEST_SKIP() << "needs an X display: run the tests under xvfb-run";
    }
    ASSERT_TRUE(probe_.ok());
  }

  XProbe probe_;
  ProgramHome home_;
};

}  // namespace vq::test
