#pragma once
// Operating-system errors as message texts: "No such file or directory (os
// error 2)".

#include <string>

namespace vq::bridge::opener {

std::string os_error_text(int errnum);

}  // namespace vq::bridge::opener
