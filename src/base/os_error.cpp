#include "base/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace vq::base {

std::string os_error_text(int errnum) {
  char buf[256];
  // The GNU variant returns a pointer that may or may not be `buf`.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace vq::base
