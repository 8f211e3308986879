#pragma once
// The JSON forms of window geometry that pages receive: positions {x, y},
// sizes {width, height} (physical pixels) and monitors {name, size,
// position, workArea: {position, size}, scaleFactor}.

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "window_shell/window_types.h"

namespace vq::bridge::services {

nlohmann::json position_json(window_shell::PhysicalPosition position);
nlohmann::json size_json(window_shell::PhysicalSize size);
nlohmann::json monitor_json(const window_shell::Monitor& monitor);
// Null for none.
nlohmann::json monitor_json(const std::optional<window_shell::Monitor>& monitor);
nlohmann::json monitors_json(const std::vector<window_shell::Monitor>& monitors);

}  // namespace vq::bridge::services
