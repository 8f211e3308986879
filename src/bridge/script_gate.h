#pragma once
// The way scripts reach pages, behind a gate that can be shut. Whatever may
// outlive the page bridge (a channel kept by a command still running on the
// worker pool when the program exits, say) holds the gate, never the bridge:
// once the gate is shut, every run fails with "the page bridge is not
// running", and the runner it was made with is released.
//
// Runs may come from any thread at once. Shutting waits for the runs in
// flight, so nothing a runner uses can be freed under one; it must not be
// called from inside a run.

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/errors.h"
#include "bridge/script_runner.h"

namespace vq::bridge {

class ScriptGate {
 public:
  explicit ScriptGate(ScriptRunner run);
  ScriptGate(const ScriptGate&) = delete;
  ScriptGate& operator=(const ScriptGate&) = delete;

  base::Status run(std::string_view webview_label, std::string script) const;

  // Idempotent.
  void shut();
  bool is_shut() const;

  // A runner through `gate` that shares its ownership.
  static ScriptRunner runner(std::shared_ptr<const ScriptGate> gate);

 private:
  mutable std::shared_mutex mutex_;
  ScriptRunner run_;  // empty once shut
};

}  // namespace vq::bridge
