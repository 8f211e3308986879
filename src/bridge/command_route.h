#pragma once
// Routing a checked call to the service (or application command) that
// serves it, over the names the caller knows.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/command_name.h"

namespace vq::bridge {

// Service name -> the command names it serves.
using KnownCommands = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

struct CommandRoute {
  bool is_service = false;
  std::string_view service;  // service commands
  std::string_view command;  // the command part, or the whole application command
};

// "Command {command} not found": the command part of a service command, the
// whole name of an application command.
std::string not_found_message(const CommandName& name);

// An unknown service, a command its service does not know, or an application
// command not in `app_commands` fails with not_found_message.
std::variant<CommandRoute, std::string> route_command(
    const CommandName& name, const KnownCommands& services,
    const std::set<std::string, std::less<>>& app_commands = {});

}  // namespace vq::bridge
