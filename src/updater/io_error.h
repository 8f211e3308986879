#pragma once
// Operating-system errors as message texts, in the form the rest of the
// updater reports them: "No such file or directory (os error 2)".

#include <string>

namespace vq::updater {

std::string io_error_text(int errnum);

}  // namespace vq::updater
