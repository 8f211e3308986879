/*
 * Picks the window a command acts on from its `label` argument, and turns the outcome of an action
 * into the command's JSON answer.
 */
#include "bridge/services/command_target.h"

#include <string>

#include "runtime/args.h"

namespace vq::bridge::services {

base::Result<runtime::Window> target_window(const runtime::CommandRequest& request,
                                            std::string_view not_found) {
  auto label = VQ_TRY(runtime::optional_arg<std::string>(request, "label"));
  // A reference to whichever string applies; both `label` and `request` outlive the lookup.
  const std::string& wanted = label && !label->empty() ? *label : request.window_label;
  auto window = request.app.get_window(wanted);
  if (!window) return base::make_error(std::string(not_found));
  return *window;
}

base::Result<nlohmann::json> as_json(const base::Status& status) {
  if (!status) return status.error();
  return nlohmann::json(nullptr);
}

}  // namespace vq::bridge::services
