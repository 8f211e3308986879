#pragma once
// Dispatch of a parsed call, for both transports: the origin, key and
// permission checks, routing to the service that serves the command, and
// running it (on the worker pool, or at once for the quick commands that
// ask for it). The answer reaches `sink` exactly once, from any thread;
// a call with a wrong invoke key never reaches it.

#include <functional>
#include <string>

#include "bridge/invoke_request.h"
#include "bridge/origin.h"
#include "runtime/app_handle.h"

namespace vq::bridge::host {

using ResponseSink = std::function<void(InvokeResponse)>;

// The window and webview a call came from.
struct CallSite {
  std::string window_label;
  std::string webview_label;
};

enum class DispatchOutcome {
  kDispatched,  // the sink is answered, now or later
  kDropped,     // a wrong invoke key: the sink is never answered
};

class Dispatcher {
 public:
  Dispatcher(runtime::AppHandle app, std::string invoke_key);

  DispatchOutcome dispatch(InvokeRequest request, const CallSite& site, ResponseSink sink) const;

 private:
  runtime::AppHandle app_;
  std::string invoke_key_;
  OriginPolicy origins_;
};

}  // namespace vq::bridge::host
