/*
 * Puts the page runner behind one shared gate and sends direct scripts, events and channel
 * messages through it, so that shutting the gate in stop() ends them all.
 */
#include "bridge/bridge_runtime.h"

namespace vq::bridge {

// Members initialize in declaration order, so gate_ already exists when events_ receives a runner
// made from it.
BridgeRuntime::BridgeRuntime(ScriptRunner pages, std::string invoke_key,
                             ResourceTable::IdSource resource_ids)
    : gate_(std::make_shared<ScriptGate>(std::move(pages))),
      invoke_key_(std::move(invoke_key)),
      events_(ScriptGate::runner(gate_)),
      resources_(std::move(resource_ids)) {}

BridgeRuntime::~BridgeRuntime() {
  stop();
}

base::Status BridgeRuntime::run_script(std::string_view webview_label, std::string script) const {
  return gate_->run(webview_label, std::move(script));
}

ScriptRunner BridgeRuntime::script_runner() const {
  return ScriptGate::runner(gate_);
}

std::shared_ptr<Channel> BridgeRuntime::channel(std::string webview_label,
                                                std::uint32_t callback_id) const {
  return std::make_shared<Channel>(std::move(webview_label), callback_id, script_runner());
}

void BridgeRuntime::stop() {
  gate_->shut();
}

}  // namespace vq::bridge
