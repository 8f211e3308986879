#pragma once
// Error texts of the page bridge that several modules give.

#include <string_view>

namespace vq::bridge {

// The bridge has ended (the program is exiting) while something still holds
// a way to its pages.
inline constexpr std::string_view kBridgeNotRunning = "the page bridge is not running";

// No web view has the label a script or command was addressed to.
inline constexpr std::string_view kWebviewNotFound = "webview not found";

}  // namespace vq::bridge
