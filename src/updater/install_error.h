#pragma once
// Error texts of the installation. Operating-system failures read like the
// rest of the updater's: "Permission denied (os error 13)".

#include <cerrno>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"

namespace vq::updater {

// The privileged replacement was not run, failed, or its prompt was cancelled.
inline constexpr std::string_view kMoveIntoPlaceFailed = "Failed to move the new app into place";

inline vq::base::Error os_error(int error_number) {
  return vq::base::make_error(base::os_error_text(error_number));
}

// True for the error numbers that mean the user may not change a location.
inline bool is_permission_error(int error_number) {
  return error_number == EACCES || error_number == EPERM;
}

}  // namespace vq::updater
