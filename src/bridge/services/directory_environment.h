#pragma once
// The DirectoryEnvironment of this process: its environment variables, the
// user database, the user-dirs.dirs file and the executable's location.

#include <string>

#include "bridge/services/base_directory.h"

namespace vq::bridge::services {

DirectoryEnvironment current_directory_environment(std::string identifier);

}  // namespace vq::bridge::services
