#pragma once
// Ends a program run the way a window manager does. Xlib defines macros such
// as `Status`: include this after every project header.

#include <gtest/gtest.h>

#include <chrono>

#include "e2e/child_process.h"
#include "e2e/x11_probe.h"

namespace vq::test {

// Closes `main` the way a window manager does; the program must end with 0.
inline void close_program(XProbe& probe, ChildProcess& child) {
  using namespace std::chrono_literals;
  auto window = probe.wait_for_window(child.pid(), 20s);
  ASSERT_TRUE(window) << "no window; stderr:\n" << child.stderr_text();
  probe.send_delete_window(*window);
  auto status = child.wait(20s);
  ASSERT_TRUE(status) << "still running after the close request";
  EXPECT_EQ(*status, 0) << child.stderr_text();
}

}  // namespace vq::test
