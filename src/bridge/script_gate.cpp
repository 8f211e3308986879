#include "bridge/script_gate.h"

#include <mutex>

namespace vq::bridge {

ScriptGate::ScriptGate(ScriptRunner run) : run_(std::move(run)) {}

base::Status ScriptGate::run(std::string_view webview_label, std::string script) const {
  std::shared_lock lock(mutex_);
  if (!run_) return base::make_error(std::string(kBridgeNotRunning));
  return run_(webview_label, std::move(script));
}

void ScriptGate::shut() {
  ScriptRunner released;
  {
    std::unique_lock lock(mutex_);
    released.swap(run_);
  }
  // What the runner held goes outside the lock: its end must not wait for
  // the gate.
}

bool ScriptGate::is_shut() const {
  std::shared_lock lock(mutex_);
  return !run_;
}

ScriptRunner ScriptGate::runner(std::shared_ptr<const ScriptGate> gate) {
  return [gate = std::move(gate)](std::string_view webview_label, std::string script) {
    return gate->run(webview_label, std::move(script));
  };
}

}  // namespace vq::bridge
