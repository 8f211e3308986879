#include "window_shell/screen_geometry.h"

#include <gtest/gtest.h>

namespace vq::window_shell {
namespace {

TEST(ScreenGeometry, LogicalPixelsScaleAndRoundToPhysicalOnes) {
  struct Case {
    double x, y, scale;
    PhysicalPosition position;
    PhysicalSize size;  // the same numbers as a size
  };
  const Case cases[] = {
      {100, 50, 1, {100, 50}, {100, 50}}, {100, 50, 2, {200, 100}, {200, 100}},
      {10.5, 3.2, 1.5, {16, 5}, {16, 5}},  // 15.75 and 4.8 round to the nearest
      {-10, -3, 2, {-20, -6}, {0, 0}},     // a position may be negative, a size not
      {0.25, 0.75, 2, {1, 2}, {1, 2}},     // halves round away from zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " x" << c.scale);
    EXPECT_EQ(physical_position(c.x, c.y, c.scale), c.position);
    EXPECT_EQ(physical_size(c.x, c.y, c.scale), c.size);
  }
}

Monitor monitor(const char* name, int x, int y, unsigned width, unsigned height) {
  Monitor m;
  m.name = name;
  m.position = {x, y};
  m.size = {width, height};
  return m;
}

TEST(ScreenGeometry, TheMonitorAtAPointHoldsItsLeftAndTopEdgesOnly) {
  // Two displays side by side; the right one is taller and sits higher.
  const std::vector<Monitor> screen{monitor("left", 0, 0, 1920, 1080),
                                    monitor("right", 1920, -200, 2560, 1440)};
  struct Case {
    double x, y;
    const char* expected;  // null: on no display
  };
  const Case cases[] = {
      {0, 0, "left"},        {1919.9, 1079.9, "left"}, {1920, 0, "right"},
      {4479, 1239, "right"}, {4480, 0, nullptr},       {100, 1080, nullptr},
      {2000, -200, "right"}, {100, -1, nullptr},       {-0.5, 10, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    auto found = monitor_at(screen, c.x, c.y);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->name, c.expected);
    }
  }
  EXPECT_FALSE(monitor_at({}, 0, 0).has_value());
}

TEST(ScreenGeometry, OverlappingMonitorsAnswerTheFirstListed) {
  // Mirrored displays report the same frame.
  auto found = monitor_at(
      {monitor("built-in", 0, 0, 1920, 1080), monitor("projector", 0, 0, 1920, 1080)}, 10, 10);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "built-in");
}

}  // namespace
}  // namespace vq::window_shell
