/*
 * Works out which executable to start from the path this process began with, then spawns it with
 * the old arguments behind a new program name.
 */
#include "bridge/process/relaunch.h"

#include <unistd.h>

#include "base/log.h"
#include "bridge/opener/spawn.h"
#include "bridge/process/bundle_executable.h"
#include "bridge/process/starting_executable.h"

namespace vq::bridge::process {

namespace fs = std::filesystem;

base::Result<pid_t> start_program(const fs::path& executable,
                                  const std::vector<std::string>& launch_args) {
  std::vector<std::string> argv{executable.string()};
  // Element 0 is the old program name: {old, --x} becomes {executable, --x}. The empty check keeps
  // begin() + 1 from stepping past the end.
  if (!launch_args.empty()) argv.insert(argv.end(), launch_args.begin() + 1, launch_args.end());
  // The relaunched program keeps our standard streams.
  return bridge::opener::spawn_clean(argv[0], argv, false);
}

void relaunch(const std::vector<std::string>& launch_args) {
  const auto& executable = starting_executable();
  if (!executable) return;
  auto started = start_program(relaunch_executable(*executable), launch_args);
  if (!started) VQ_LOG_ERROR("process", "failed to restart app: {}", started.message());
}

}  // namespace vq::bridge::process
