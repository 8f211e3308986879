// The JSON forms of window geometry that pages read.

#include "bridge/services/window_json.h"

#include <gtest/gtest.h>

namespace vq::bridge {
namespace {

using nlohmann::json;

TEST(WindowJson, MonitorHasItsFrameWorkAreaAndScale) {
  window_shell::Monitor m;
  m.name = "HDMI-1";
  m.position = {-1920, 0};
  m.size = {3840, 2160};
  // The work area starts 64 below the monitor's top and is 64 shorter (2160 - 64 = 2096), so both
  // end at the same bottom edge.
  m.work_area_position = {-1920, 64};
  m.work_area_size = {3840, 2096};
  m.scale_factor = 2;
  EXPECT_EQ(services::monitor_json(m), json::parse(R"({
    "name": "HDMI-1",
    "size": {"width": 3840, "height": 2160},
    "position": {"x": -1920, "y": 0},
    "workArea": {"position": {"x": -1920, "y": 64}, "size": {"width": 3840, "height": 2096}},
    "scaleFactor": 2.0
  })"));

  m.name.reset();
  EXPECT_TRUE(services::monitor_json(m)["name"].is_null());
  // No monitor becomes JSON null, while no monitors in a list become an empty array.
  EXPECT_EQ(services::monitor_json(std::optional<window_shell::Monitor>()), nullptr);
  EXPECT_EQ(services::monitors_json({}), json::array());
  EXPECT_EQ(services::monitors_json({m, m}).size(), 2u);
}

TEST(WindowJson, PositionsAndSizes) {
  EXPECT_EQ(services::position_json({-5, 7}).dump(), R"({"x":-5,"y":7})");
  // 4294967295 is the largest 32-bit unsigned value; passing through a signed 32-bit int would
  // print -1. Object keys come out sorted, hence height before width.
  EXPECT_EQ(services::size_json({4294967295u, 0}).dump(), R"({"height":0,"width":4294967295})");
}

}  // namespace
}  // namespace vq::bridge
