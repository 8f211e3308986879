#pragma once
// Installs the page bridge into an application being built: its per-process
// runtime (invoke key, events, resources), the two transports, the injected
// scripts and the built-in services, in their fixed order (path, event,
// window, webview, app, resources, image, menu, channels).

#include "base/result.h"
#include "runtime/app.h"

namespace vq::bridge::services {

void install_bridge(runtime::AppBuilder& builder);

}  // namespace vq::bridge::services
