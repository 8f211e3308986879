#pragma once
// Error texts that the backends and the runtime above them both give, named
// once so that a page sees the same words whichever layer noticed.

#include <string_view>

namespace vq::window_shell {

// A window addressed by label that does not exist, or no longer does.
inline constexpr std::string_view kWindowNotFound = "window not found";

}  // namespace vq::window_shell
