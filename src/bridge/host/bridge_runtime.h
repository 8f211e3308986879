#pragma once
// The page bridge's runtime inside the running application: made for an
// application (scripts reach its windows' pages), found again through the
// application's state store, and bound to commands' channel arguments.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/bridge_runtime.h"
#include "runtime/app_handle.h"
#include "runtime/command.h"

namespace vq::bridge::host {

// A runtime whose scripts go to the pages of `app`'s windows (each window
// holds one webview under the window's own label). It holds the application
// only weakly.
std::shared_ptr<BridgeRuntime> make_bridge_runtime(const runtime::AppHandle& app,
                                                   std::string invoke_key);

// The bridge of `app`; null before the bridge is installed.
std::shared_ptr<BridgeRuntime> bridge_runtime(const runtime::AppHandle& app);

// A channel argument of a command ("__CHANNEL__:<id>"), bound to the calling
// webview. Failures carry the page's texts ("invalid args `{key}` for
// command `{name}`: ...").
base::Result<std::shared_ptr<Channel>> channel_arg(const runtime::CommandRequest& request,
                                                   std::string_view key);

}  // namespace vq::bridge::host
