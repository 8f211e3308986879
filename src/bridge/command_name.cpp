/*
 * Splits a command name into views of the caller's text, which must outlive the result.
 */
#include "bridge/command_name.h"

namespace vq::bridge {

CommandName parse_command_name(std::string_view full) {
  CommandName name;
  name.full = full;
  constexpr std::string_view kPrefix = "plugin:";
  if (!full.starts_with(kPrefix)) return name;
  name.is_service = true;
  std::string_view rest = full.substr(kPrefix.size());
  auto bar = rest.find('|');
  // Without a bar, substr takes the whole rest: `plugin:a` gives service `a`.
  name.service = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    name.command = after.substr(0, after.find('|'));
  }
  return name;
}

}  // namespace vq::bridge
