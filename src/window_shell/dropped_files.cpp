/*
 * Keeps the latest drag's paths and time, and matches loads against them.
 */
#include "window_shell/dropped_files.h"

#include <algorithm>

namespace vq::window_shell {

void DroppedFiles::dragged(std::vector<std::string> paths, Clock::time_point now) {
  paths_ = std::move(paths);
  dragged_at_ = now;
}

bool DroppedFiles::take(const std::string& path, Clock::time_point now) {
  // A load exactly ten seconds after the last report still counts.
  if (paths_.empty() || now - dragged_at_ > kWindow) return false;
  auto it = std::find(paths_.begin(), paths_.end(), path);
  if (it == paths_.end()) return false;
  paths_.erase(it);
  return true;
}

}  // namespace vq::window_shell
