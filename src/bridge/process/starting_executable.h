#pragma once
// The starting executable: what a relaunch starts again. It is the path the
// operating system reports for the running executable, made canonical, and
// an error instead when a directory on that path, or the file itself, is a
// symbolic link (a link can be changed under us and lead elsewhere).

#include <filesystem>

#include "base/result.h"

namespace vq::bridge::process {

// The rule applied to a reported path (absolute).
base::Result<std::filesystem::path> starting_executable_from(const std::filesystem::path& reported);

// This process's value, computed once and kept: on Linux the kernel's
// /proc/self/exe. Compute it early (the process service does so at start):
// after an update has replaced the application directory, the running
// executable's file is gone and the kernel reports a deleted path.
const base::Result<std::filesystem::path>& starting_executable();

}  // namespace vq::bridge::process
