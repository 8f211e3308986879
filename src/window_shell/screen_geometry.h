#pragma once
// The screen arithmetic every backend shares: logical pixels to physical ones
// and which display holds a point. The backend reports raw values (the
// toolkit's pixels, the scale, the monitors); the rules are here.

#include <optional>
#include <vector>

#include "window_shell/window_types.h"

namespace vq::window_shell {

// Logical pixels times `scale`, rounded to the nearest physical pixel.
PhysicalPosition physical_position(double x, double y, double scale);
// The same for a size; a negative extent counts as none.
PhysicalSize physical_size(double width, double height, double scale);

// The display whose frame holds the physical point (left and top edges
// inside, right and bottom outside); the first in the list where frames
// overlap.
std::optional<Monitor> monitor_at(std::vector<Monitor> monitors, double x, double y);

}  // namespace vq::window_shell
