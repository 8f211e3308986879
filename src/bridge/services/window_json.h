#pragma once
// The JSON forms of window geometry that pages receive: positions {x, y},
// sizes {width, height} (physical pixels) and monitors {name, size,
// position, workArea: {position, size}, scaleFactor}.

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "window_shell/window_types.h"

namespace vq::bridge {

nlohmann::json position_json(ws::PhysicalPosition position);
nlohmann::json size_json(ws::PhysicalSize size);
nlohmann::json monitor_json(const ws::Monitor& monitor);
// Null for none.
nlohmann::json monitor_json(const std::optional<ws::Monitor>& monitor);
nlohmann::json monitors_json(const std::vector<ws::Monitor>& monitors);

}  // namespace vq::bridge
