#pragma once
// Window events as page events (quarn://resize, quarn://move,
// quarn://close-requested, quarn://destroyed, quarn://focus, quarn://blur,
// quarn://scale-change, quarn://theme-changed), addressed to their window.
// A close request stays with the page when it listens for it on that
// window. A destroyed window's listener record, resources and parked
// requests go with it, and so do a page's when its process ends; a new
// document in a window takes the place of the old one's listeners, which
// went with its page. The page loaded next gets the bridge as any page does.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "bridge/host/bridge_runtime.h"
#include "bridge/host/scheme_transport.h"
#include "runtime/app_handle.h"
#include "window_shell/window_types.h"

namespace vq::bridge::host {

struct PageWindowEvent {
  std::string_view name;
  nlohmann::json payload;
};

// The page event for a window event; none for a new document or an ended page.
std::optional<PageWindowEvent> page_window_event(const window_shell::WindowEvent& event);

void forward_window_events(const runtime::AppHandle& app, std::shared_ptr<BridgeRuntime> runtime,
                           std::shared_ptr<ParkedRequests> parked);

}  // namespace vq::bridge::host
