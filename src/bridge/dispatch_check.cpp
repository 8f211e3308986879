#include "bridge/dispatch_check.h"

#include <fmt/format.h>

#include "bridge/invoke_key.h"

namespace vq::bridge {

bool access_required(const CommandName& name, bool local, bool has_app_manifest) {
  if (name.full == kChannelFetchCommand) return false;
  if (name.is_service) return true;
  return !local || has_app_manifest;
}

std::string not_allowed_message(std::string_view full_name) {
  return fmt::format("Command {} not allowed by ACL", full_name);
}

DispatchCheck check_invoke(const InvokeRequest& request, const DispatchContext& context) {
  if (!invoke_key_matches(context.invoke_key, request.invoke_key)) {
    return DispatchDrop{invoke_key_mismatch_line(request.invoke_key)};
  }
  // A caller nobody can name is granted nothing, not even what needs no
  // grant: the key keeps frames out, not the page that read it.
  if (!request.origin) return DispatchRefuse{not_allowed_message(request.cmd)};
  const bool local = context.origins.is_local(*request.origin);

  DispatchProceed proceed{local, {}};
  if (!access_required(parse_command_name(request.cmd), local, context.table.has_app_manifest)) {
    return proceed;
  }

  const acl::CallOrigin origin =
      local ? acl::CallOrigin::local() : acl::CallOrigin::remote(*request.origin);
  auto access =
      context.table.resolve(request.cmd, context.window_label, context.webview_label, origin);
  if (!access.granted()) return DispatchRefuse{not_allowed_message(request.cmd)};
  proceed.entries = access.matching();
  return proceed;
}

}  // namespace vq::bridge
