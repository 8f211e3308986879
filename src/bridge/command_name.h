#pragma once
// Command names: "plugin:<service>|<command>" addresses a service, anything
// else is an application command.

#include <string_view>

namespace vq::bridge {

struct CommandName {
  std::string_view full;
  bool is_service = false;
  // Service commands only: the text between "plugin:" and the first '|', and
  // the text between the first and second '|' (empty without a '|'; anything
  // after a second '|' is ignored).
  std::string_view service;
  std::string_view command;
};

// The views point into `full`.
CommandName parse_command_name(std::string_view full);

}  // namespace vq::bridge
