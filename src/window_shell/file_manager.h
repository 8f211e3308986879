#pragma once
// Asking the desktop's file manager to show files: it opens the folders that
// hold them, with the files selected (org.freedesktop.FileManager1 on the
// session bus).

#include <filesystem>
#include <vector>

#include "base/result.h"

namespace vq::window_shell {

// One request for all of `paths` (absolute). Errors: no session bus, no file
// manager answering on it, or its reply is an error; the text says which.
base::Status show_items_in_file_manager(const std::vector<std::filesystem::path>& paths);

}  // namespace vq::window_shell
