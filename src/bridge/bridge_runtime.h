#pragma once
// The page bridge's per-process state: the invoke key, the event bus, the
// resource tables and the way scripts reach pages. Created while the
// application is built, before any window exists, and kept in the
// application's state store; every piece is safe to use from any thread.
//
// Scripts reach pages through a ScriptGate that the runtime shuts when it
// stops (at exit) or, at the latest, when it is destroyed. Channels and
// other holders that may outlive the runtime share the gate, not the
// runtime: a command still running on the worker pool when the program
// ends gets "the page bridge is not running" from its sends, and nothing of
// the runtime is touched after it is freed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "bridge/channel.h"
#include "bridge/event_bus.h"
#include "bridge/resources.h"
#include "bridge/script_gate.h"
#include "bridge/script_runner.h"

namespace vq::bridge {

class BridgeRuntime {
 public:
  // `pages` runs a script in the page of a webview (posted to the main
  // thread, which runs scripts in posting order); it is released when the
  // runtime stops.
  BridgeRuntime(ScriptRunner pages, std::string invoke_key,
                ResourceTable::IdSource resource_ids = {});
  ~BridgeRuntime();
  BridgeRuntime(const BridgeRuntime&) = delete;
  BridgeRuntime& operator=(const BridgeRuntime&) = delete;

  const std::string& invoke_key() const { return invoke_key_; }
  EventBus& events() { return events_; }
  ResourceTables& resources() { return resources_; }

  // Runs `script` in the page of webview `label`. Fails when no such
  // webview exists, and once the runtime has stopped.
  base::Status run_script(std::string_view webview_label, std::string script) const;
  // The same, as a function that may be kept past the runtime's end.
  ScriptRunner script_runner() const;

  // A channel to page callback `callback_id` of `webview_label`.
  std::shared_ptr<Channel> channel(std::string webview_label, std::uint32_t callback_id) const;

  // What the transports hold only weakly lives as long as the runtime.
  void keep_alive(std::shared_ptr<const void> object) { kept_.push_back(std::move(object)); }

  // The end of the bridge, at exit: from now on no script reaches a page.
  // Waits for scripts being handed over. Idempotent.
  void stop();

 private:
  std::shared_ptr<ScriptGate> gate_;  // first: the event bus sends through it
  std::string invoke_key_;
  EventBus events_;
  ResourceTables resources_;
  std::vector<std::shared_ptr<const void>> kept_;
};

}  // namespace vq::bridge
