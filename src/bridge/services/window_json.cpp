/*
 * Builds the JSON forms from one another: a monitor nests the size and position forms and the list
 * repeats the monitor form, so a changed shape reaches whatever contains it.
 */
#include "bridge/services/window_json.h"

namespace vq::bridge::services {

nlohmann::json position_json(window_shell::PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json size_json(window_shell::PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json monitor_json(const window_shell::Monitor& monitor) {
  return {
      {"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr)},
      {"size", size_json(monitor.size)},
      {"position", position_json(monitor.position)},
      {"workArea",
       {{"position", position_json(monitor.work_area_position)},
        {"size", size_json(monitor.work_area_size)}}},
      {"scaleFactor", monitor.scale_factor},
  };
}

nlohmann::json monitor_json(const std::optional<window_shell::Monitor>& monitor) {
  // The dereferenced value is a Monitor, which selects the overload above rather than calling this
  // one again.
  return monitor ? monitor_json(*monitor) : nlohmann::json(nullptr);
}

nlohmann::json monitors_json(const std::vector<window_shell::Monitor>& monitors) {
  // Made an array explicitly, so that no monitors gives [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& m : monitors) out.push_back(monitor_json(m));
  return out;
}

}  // namespace vq::bridge::services
