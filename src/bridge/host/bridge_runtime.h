#pragma once
// The page bridge's per-process state, kept in the application's state
// store: the invoke key, the event bus, the resource tables and the way
// scripts reach pages. Created while the application is built, before any
// window exists; every piece is safe to use from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/channel.h"
#include "bridge/event_bus.h"
#include "bridge/resources.h"
#include "bridge/script_runner.h"
#include "window_shell/app_handle.h"
#include "window_shell/command.h"

namespace vq::bridge {

class BridgeRuntime {
 public:
  BridgeRuntime(ws::AppHandle app, std::string invoke_key);

  const std::string& invoke_key() const { return invoke_key_; }
  EventBus& events() { return events_; }
  ResourceTables& resources() { return resources_; }

  // Runs `script` in the page of webview `label`, posted to the main thread
  // (scripts run in posting order). Fails when no such webview exists.
  base::Status run_script(std::string_view webview_label, std::string script) const;
  ScriptRunner script_runner() const;

  // A channel to page callback `callback_id` of `webview_label`.
  std::shared_ptr<Channel> channel(std::string webview_label, std::uint32_t callback_id) const;

  // What the transports hold only weakly lives as long as the runtime.
  void keep_alive(std::shared_ptr<const void> object) { kept_.push_back(std::move(object)); }

 private:
  ws::AppHandle app_;
  std::string invoke_key_;
  EventBus events_;
  ResourceTables resources_;
  std::vector<std::shared_ptr<const void>> kept_;
};

// The bridge of `app`; null before the bridge is installed.
std::shared_ptr<BridgeRuntime> bridge_runtime(const ws::AppHandle& app);

// A channel argument of a command ("__CHANNEL__:<id>"), bound to the calling
// webview. Failures carry the page's texts ("invalid args `{key}` for
// command `{name}`: ...").
base::Result<std::shared_ptr<Channel>> channel_arg(const ws::CommandRequest& request,
                                                   std::string_view key);

}  // namespace vq::bridge
