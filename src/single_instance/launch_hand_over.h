#pragma once
// A launch hands its working directory and arguments to the instance that
// already runs, if there is one.

#include <string>
#include <string_view>
#include <vector>

#include "single_instance/socket.h"

namespace vq::single_instance {

// The working directory, empty when it cannot be read or is not UTF-8.
std::string current_directory();

// Sends this launch (working directory and `arguments`) to the instance
// socket of `identifier`.
NotifyResult hand_over_launch(std::string_view identifier,
                              const std::vector<std::string>& arguments);

}  // namespace vq::single_instance
