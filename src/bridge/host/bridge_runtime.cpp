/*
 * Ties a BridgeRuntime to an application and turns a command's channel argument into a channel.
 * The window is looked up each time a script is run, so no window handle is kept between scripts.
 * channel_arg finds the runtime through the application's state, so it must have been stored there
 * first.
 */
#include "bridge/host/bridge_runtime.h"

#include "bridge/channel_id.h"
#include "bridge/errors.h"
#include "runtime/args.h"
#include "runtime/window.h"

namespace vq::bridge::host {

std::shared_ptr<BridgeRuntime> make_bridge_runtime(const runtime::AppHandle& app,
                                                   std::string invoke_key) {
  // Weakly: the runtime lives in the application's own state.
  std::weak_ptr<runtime::AppInner> weak = app.inner_ptr();
  // A strong pointer in this callback would close a cycle (application, state, runtime, callback)
  // and keep the application alive.
  ScriptRunner pages = [weak](std::string_view webview_label, std::string script) {
    auto inner = weak.lock();
    if (!inner) return base::Status(base::make_error(std::string(kBridgeNotRunning)));
    auto window = runtime::AppHandle(std::move(inner)).get_window(webview_label);
    if (!window) return base::Status(base::make_error(std::string(kWebviewNotFound)));
    return window->eval(std::move(script));
  };
  return std::make_shared<BridgeRuntime>(std::move(pages), std::move(invoke_key));
}

std::shared_ptr<BridgeRuntime> bridge_runtime(const runtime::AppHandle& app) {
  return app.state<BridgeRuntime>();
}

base::Result<std::shared_ptr<Channel>> channel_arg(const runtime::CommandRequest& request,
                                                   std::string_view key) {
  auto found = VQ_TRY(runtime::find_arg(request, key));
  std::string reason;
  if (found == nullptr) {
    reason = "command " + request.command + " missing required key " + std::string(key);
  } else {
    auto id = parse_channel_arg(*found);
    // Only a missing or malformed argument falls through to the shared invalid-args message; an
    // absent bridge is not the argument's fault and returns its own text.
    if (id) {
      auto runtime = bridge_runtime(request.app);
      if (!runtime) return base::make_error(std::string(kBridgeNotRunning));
      return runtime->channel(request.webview_label, *id);
    }
    reason = id.message();
  }
  return base::make_error(runtime::invalid_args_message(request.command, key, reason));
}

}  // namespace vq::bridge::host
