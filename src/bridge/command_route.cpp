#include "bridge/command_route.h"

#include <fmt/format.h>

namespace vq::bridge {

std::string not_found_message(const CommandName& name) {
  return fmt::format("Command {} not found", name.is_service ? name.command : name.full);
}

std::variant<CommandRoute, std::string> route_command(
    const CommandName& name, const KnownCommands& services,
    const std::set<std::string, std::less<>>& app_commands) {
  if (name.is_service) {
    auto service = services.find(name.service);
    if (service == services.end() || !service->second.contains(name.command)) {
      return not_found_message(name);
    }
    return CommandRoute{true, name.service, name.command};
  }
  if (!app_commands.contains(name.full)) return not_found_message(name);
  return CommandRoute{false, {}, name.full};
}

}  // namespace vq::bridge
