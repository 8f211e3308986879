#pragma once
// Error texts of the application runtime that several modules give.

#include <string_view>

namespace vq::runtime {

// Work handed to the main thread after the event loop has ended, or whose
// loop ended before running it.
inline constexpr std::string_view kEventLoopNotRunning = "the event loop is not running";

}  // namespace vq::runtime
