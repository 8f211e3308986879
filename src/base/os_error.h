#pragma once
// Operating-system errors as message texts: the system's description and the
// number, "No such file or directory (os error 2)".

#include <string>

namespace vq::base {

// Thread-safe, unlike std::strerror.
std::string os_error_text(int errnum);

}  // namespace vq::base
