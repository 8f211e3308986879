#pragma once
// Putting the unpacked new application in place of the installed one, so
// that the install path never holds nothing or a mix: one atomic exchange of
// the two trees where the file system can do it; elsewhere moving the old
// tree aside and the new one in, with the old one put back when the second
// step fails.

#include <filesystem>

#include "base/result.h"
#include "updater/install_work_dir.h"

namespace vq::updater {

enum class SwapOutcome {
  kReplaced,          // the new tree is at the install path
  kPermissionDenied,  // the user may not change the install path's directory
};

// `new_tree` lies inside `work`. After kReplaced the previous application is
// inside `work` too and goes with it. Other failures leave the previous
// application at the install path (or, if even restoring failed, in a kept
// directory named in the error text).
vq::base::Result<SwapOutcome> swap_into_place(const std::filesystem::path& new_tree,
                                              const std::filesystem::path& install_path,
                                              WorkDir& work, bool try_exchange);

}  // namespace vq::updater
