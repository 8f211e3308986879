#pragma once
// Starting the program anew after the old one has shut down its services.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::bridge::process {

// Starts `executable` with the launch arguments except the first (the
// program name) as an ordinary child: it inherits the environment, the
// working directory and the standard streams, none of our other
// descriptors, and is not waited for. Returns its process id.
base::Result<pid_t> start_program(const std::filesystem::path& executable,
                                  const std::vector<std::string>& launch_args);

// The relaunch: the starting executable (nothing is started when it is an
// error), or the executable its bundle names. A failure to start is logged
// at error level as "failed to restart app: {error}".
void relaunch(const std::vector<std::string>& launch_args);

}  // namespace vq::bridge::process
