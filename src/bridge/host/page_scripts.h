#pragma once
// The scripts injected at document start into the top frame of every page,
// in their fixed order: the web view layer's message entry, bootstrap,
// transport (holding the invoke key), metadata (labels), the core script
// (optional prototype freeze, pattern, ipc entry, callbacks and invoke, event
// dispatcher), then one script per service that has one (path, event,
// window, webview), and the zoom keys only when the window enables them.

#include <string>
#include <string_view>
#include <vector>

namespace vq::bridge::host {

// The one bridge pattern built in: calls go to the transport unchanged.
inline constexpr std::string_view kBrownfieldPattern = "brownfield";

struct PageScriptOptions {
  std::string_view invoke_key;
  std::string_view window_label;
  std::string_view webview_label;
  bool freeze_prototype = false;
  bool zoom_hotkeys = false;
  // The configuration's app.security.pattern.
  std::string_view pattern = kBrownfieldPattern;
};

std::vector<std::string> page_scripts(const PageScriptOptions& options);

}  // namespace vq::bridge::host
