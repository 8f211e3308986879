#pragma once
// The checks every call passes before it is routed: origin, invoke key,
// permission table. The caller holds the permission table's lock.

#include <string>
#include <string_view>
#include <variant>

#include "acl/permission_table.h"
#include "bridge/command_name.h"
#include "bridge/invoke_request.h"
#include "bridge/origin.h"

namespace vq::bridge {

inline constexpr std::string_view kChannelFetchCommand = "plugin:__QUARN_CHANNEL__|fetch";

struct DispatchContext {
  const acl::PermissionTable& table;
  const OriginPolicy& origins;
  std::string_view invoke_key;  // the process key
  std::string_view window_label;
  std::string_view webview_label;
};

// The call goes on, to be routed by parse_command_name(request.cmd);
// `entries` are the grant entries that matched (empty when the command needs
// no access).
struct DispatchProceed {
  bool local = false;
  acl::PermissionTable::Entries entries;
};

// The call fails through the page's error callback with `message`.
struct DispatchRefuse {
  std::string message;
};

// The call is dropped without any answer; `log_line` goes to standard error.
struct DispatchDrop {
  std::string log_line;
};

using DispatchCheck = std::variant<DispatchProceed, DispatchRefuse, DispatchDrop>;

DispatchCheck check_invoke(const InvokeRequest& request, const DispatchContext& context);

// Whether a call needs a grant: service commands always; application
// commands only when remote or when the application ships its own permission
// manifest; the channel fetch never.
bool access_required(const CommandName& name, bool local, bool has_app_manifest);

// "Command {full name} not allowed by ACL".
std::string not_allowed_message(std::string_view full_name);

}  // namespace vq::bridge
