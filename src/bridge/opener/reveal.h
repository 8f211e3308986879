#pragma once
// Revealing files: the desktop's file manager shows the folders that hold
// them, with the files selected.

#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/opener/launcher.h"

namespace vq::bridge::opener {

// Every path is made canonical first (it must exist; the first that cannot
// be is the error, as the system's text). All of them go to the file
// manager in one request; when none answers, each distinct parent folder is
// opened with the default handler instead (`launchers.opener`).
base::Status reveal_items_in_dir(const std::vector<std::string>& paths, const Launchers& launchers);

}  // namespace vq::bridge::opener
