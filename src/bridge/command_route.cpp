/*
 * Decides whether a parsed name has something to serve it, and answers with a route or an error
 * text. The route borrows its views, so the text behind the name must outlive it.
 */
#include "bridge/command_route.h"

#include <fmt/format.h>

namespace vq::bridge {

ServiceCommandLookup lookup_in(KnownCommands services) {
  return [services = std::move(services)](std::string_view service, std::string_view command) {
    // Both lookups take the view directly, through std::less<>, without building a string.
    auto found = services.find(service);
    return found != services.end() && found->second.contains(command);
  };
}

std::string not_found_message(const CommandName& name) {
  return fmt::format("Command {} not found", name.is_service ? name.command : name.full);
}

std::variant<CommandRoute, std::string> route_command(
    const CommandName& name, const ServiceCommandLookup& services,
    const std::set<std::string, std::less<>>& app_commands) {
  if (name.is_service) {
    if (!services(name.service, name.command)) return not_found_message(name);
    return CommandRoute{true, name.service, name.command};
  }
  if (!app_commands.contains(name.full)) return not_found_message(name);
  return CommandRoute{false, {}, name.full};
}

}  // namespace vq::bridge
