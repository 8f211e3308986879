#pragma once
// Routing a checked call to the service (or application command) that
// serves it. The dispatcher routes every call through route_command.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/command_name.h"

namespace vq::bridge {

// Whether a service named `service` is registered and serves `command`.
using ServiceCommandLookup =
    std::function<bool(std::string_view service, std::string_view command)>;

// Service name -> the command names it serves (a lookup over plain data,
// which the lookup keeps).
using KnownCommands = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;
ServiceCommandLookup lookup_in(KnownCommands services);

struct CommandRoute {
  bool is_service = false;
  std::string_view service;  // service commands
  std::string_view command;  // the command part, or the whole application command
};

// "Command {command} not found": the command part of a service command, the
// whole name of an application command.
std::string not_found_message(const CommandName& name);

// An unknown service, a command its service does not know, or an application
// command not in `app_commands` fails with not_found_message. The views of
// the route point into `name`.
std::variant<CommandRoute, std::string> route_command(
    const CommandName& name, const ServiceCommandLookup& services,
    const std::set<std::string, std::less<>>& app_commands = {});

}  // namespace vq::bridge
