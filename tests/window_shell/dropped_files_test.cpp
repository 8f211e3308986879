#include "window_shell/dropped_files.h"

#include <gtest/gtest.h>

namespace vq::window_shell {
namespace {

using namespace std::chrono_literals;
using Clock = DroppedFiles::Clock;

TEST(DroppedFiles, OnlyAFileOfTheLastDragIsRefusedOnceWithinTheWindow) {
  const Clock::time_point t0{};  // any start: only differences count
  DroppedFiles guard;
  EXPECT_FALSE(guard.take("/home/u/a.pdf", t0)) << "nothing dragged yet";

  guard.dragged({"/home/u/a.pdf", "/home/u/b.txt"}, t0 + 1s);
  EXPECT_FALSE(guard.take("/home/u/page.html", t0 + 2s)) << "a file: page's own link";
  EXPECT_TRUE(guard.take("/home/u/a.pdf", t0 + 2s));
  EXPECT_FALSE(guard.take("/home/u/a.pdf", t0 + 2s)) << "a reload of it after the drop";
  EXPECT_TRUE(guard.take("/home/u/b.txt", t0 + 1s + DroppedFiles::kWindow));

  // A new drag replaces the files of the one before.
  guard.dragged({"/home/u/c.png"}, t0 + 20s);
  guard.dragged({"/home/u/d.png"}, t0 + 21s);
  EXPECT_FALSE(guard.take("/home/u/c.png", t0 + 22s));
  // Past the window the load is the page's business again.
  EXPECT_FALSE(guard.take("/home/u/d.png", t0 + 21s + DroppedFiles::kWindow + 1ms));
}

}  // namespace
}  // namespace vq::window_shell
