#include "bridge/host/ended_pages.h"

#include "base/log.h"

namespace vq::bridge::host {

void forget_ended_pages(const runtime::AppHandle& app, std::shared_ptr<BridgeRuntime> runtime,
                        std::shared_ptr<ParkedRequests> parked) {
  app.on_web_process_ended([runtime, parked](const std::string& label) {
    VQ_LOG_DEBUG("bridge", "the page of {} ended: its listeners and resources go", label);
    // A listener of the dead page must not hold the window open, nor a
    // resource of it outlive it; answers still owed to it reach nobody.
    runtime->events().forget_webview(label);
    runtime->resources().drop_webview(label);
    parked->release(label);
  });
}

}  // namespace vq::bridge::host
