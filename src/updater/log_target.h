#pragma once

namespace vq::updater {

// The target of the updater's log records.
inline constexpr const char* kLogTarget = "updater";

}  // namespace vq::updater
