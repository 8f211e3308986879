#pragma once
// Starting a program and waiting for it, without a shell in between.

#include <string>
#include <vector>

#include "base/result.h"

namespace vq::updater {

// Runs argv[0] (looked up in PATH when it has no slash) with the process's
// environment and waits for it. The result is its exit status, or 128 plus
// the signal number when a signal ended it.
vq::base::Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace vq::updater
