#pragma once
// The file-drop guard. With the shell's own drop handling off, a file dropped
// on the page must not replace it, yet the engine turns an unhandled drop
// into a plain load of the file: the load looks like any other file: URL
// navigation (a file: page's links, frames and reloads), which must go on.
// So the backend reports the files of the drag the engine last asked data
// for, and a load of one of them soon after is the drop: refused once.

#include <chrono>
#include <string>
#include <vector>

namespace vq::window_shell {

class DroppedFiles {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for a drop on a loaded machine to reach the decision.
  static constexpr Clock::duration kWindow = std::chrono::seconds(10);

  // The files of the drag now over the page (the engine asks while the drag
  // moves and on the drop); they replace those of any earlier drag.
  void dragged(std::vector<std::string> paths, Clock::time_point now);

  // Whether a load of `path` is the engine opening a dropped file; a file
  // is answered yes once, then forgotten.
  bool take(const std::string& path, Clock::time_point now);

 private:
  std::vector<std::string> paths_;
  Clock::time_point dragged_at_{};
};

}  // namespace vq::window_shell
