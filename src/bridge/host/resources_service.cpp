/*
 * Serves close by passing the resource id, with the caller's webview and window labels, to the
 * runtime's resource tables.
 */
#include "bridge/host/resources_service.h"

#include "bridge/host/bridge_runtime.h"
#include "runtime/args.h"

namespace vq::bridge::host {

ResourcesService::ResourcesService() : runtime::Service("resources") {
  add_command(
      "close",
      [](runtime::CommandRequest request, runtime::CommandResponder responder) {
        auto rid = runtime::arg<std::uint32_t>(request, "rid");
        if (!rid) return (void)responder.error(rid.message());
        auto runtime = bridge_runtime(request.app);
        // Without a bridge no table can hold the id, so the page gets the invalid-resource text
        // here.
        if (!runtime) return (void)responder.error(invalid_resource_message(*rid));
        auto closed = runtime->resources().close(*rid, request.webview_label, request.window_label);
        if (!closed) return (void)responder.error(closed.message());
        responder.ok(nullptr);
      },
      runtime::CommandExecution::kDispatchThread);
}

}  // namespace vq::bridge::host
