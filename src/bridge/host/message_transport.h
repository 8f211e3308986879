#pragma once
// Transport B over the window shell: the `ipc` script-message handler in
// every web view; answers go back to the page by script.

#include <memory>

#include "bridge/host/bridge_runtime.h"
#include "bridge/host/dispatcher.h"
#include "runtime/app_handle.h"

namespace vq::bridge::host {

base::Status install_message_transport(const runtime::AppHandle& app,
                                       std::shared_ptr<const Dispatcher> dispatcher,
                                       std::shared_ptr<BridgeRuntime> runtime);

}  // namespace vq::bridge::host
