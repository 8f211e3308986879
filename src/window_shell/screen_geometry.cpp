/*
 * Converts logical pixels to physical ones and finds the monitor that holds a point.
 */
#include "window_shell/screen_geometry.h"

#include <algorithm>
#include <cmath>

namespace vq::window_shell {

PhysicalPosition physical_position(double x, double y, double scale) {
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return PhysicalPosition{static_cast<int32_t>(std::lround(x * scale)),
                          static_cast<int32_t>(std::lround(y * scale))};
}

PhysicalSize physical_size(double width, double height, double scale) {
  // The clamp precedes the cast, because a negative value would wrap to a huge uint32_t.
  return PhysicalSize{static_cast<uint32_t>(std::lround(std::max(width, 0.0) * scale)),
                      static_cast<uint32_t>(std::lround(std::max(height, 0.0) * scale))};
}

std::optional<Monitor> monitor_at(std::vector<Monitor> monitors, double x, double y) {
  for (Monitor& m : monitors) {
    const double left = m.position.x;
    const double top = m.position.y;
    if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) {
      // The list is this function's own copy, so its element can be moved out.
      return std::move(m);
    }
  }
  return std::nullopt;
}

}  // namespace vq::window_shell
