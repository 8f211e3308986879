#pragma once
// When the process behind a web view's page ends (it crashed, was killed or
// was ended on purpose), the page is gone as if its web view had gone: its
// listener record, its resource table and its parked requests go with it.
// The page that is loaded next gets the bridge as any page does.

#include <memory>

#include "bridge/host/bridge_runtime.h"
#include "bridge/host/scheme_transport.h"
#include "runtime/app_handle.h"

namespace vq::bridge::host {

void forget_ended_pages(const runtime::AppHandle& app, std::shared_ptr<BridgeRuntime> runtime,
                        std::shared_ptr<ParkedRequests> parked);

}  // namespace vq::bridge::host
