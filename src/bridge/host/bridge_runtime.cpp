#include "bridge/host/bridge_runtime.h"

#include "bridge/channel_id.h"
#include "window_shell/args.h"
#include "window_shell/window.h"

namespace vq::bridge {

BridgeRuntime::BridgeRuntime(ws::AppHandle app, std::string invoke_key)
    : app_(std::move(app)), invoke_key_(std::move(invoke_key)), events_(script_runner()) {}

base::Status BridgeRuntime::run_script(std::string_view webview_label, std::string script) const {
  // Each window holds one webview under the window's own label.
  auto window = app_.get_window(webview_label);
  if (!window) return base::make_error("webview not found");
  return window->eval(std::move(script));
}

ScriptRunner BridgeRuntime::script_runner() const {
  return [this](std::string_view label, std::string script) {
    return run_script(label, std::move(script));
  };
}

std::shared_ptr<Channel> BridgeRuntime::channel(std::string webview_label,
                                                std::uint32_t callback_id) const {
  return std::make_shared<Channel>(std::move(webview_label), callback_id, script_runner());
}

std::shared_ptr<BridgeRuntime> bridge_runtime(const ws::AppHandle& app) {
  return app.state<BridgeRuntime>();
}

base::Result<std::shared_ptr<Channel>> channel_arg(const ws::CommandRequest& request,
                                                   std::string_view key) {
  auto found = ws::find_arg(request, key);
  if (!found) return std::move(found).error();
  std::string reason;
  if (*found == nullptr) {
    reason = "command " + request.command + " missing required key " + std::string(key);
  } else {
    auto id = parse_channel_arg(**found);
    if (id) {
      auto runtime = bridge_runtime(request.app);
      if (!runtime) return base::make_error("the page bridge is not running");
      return runtime->channel(request.webview_label, *id);
    }
    reason = id.message();
  }
  return base::make_error(ws::invalid_args_message(request.command, key, reason));
}

}  // namespace vq::bridge
