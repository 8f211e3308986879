/*
 * Shows files in the file manager and falls back to opening their folders. Nothing is shown until
 * all paths have been made canonical, so one bad path fails the whole call before a window opens.
 */
#include "bridge/opener/reveal.h"

#include <algorithm>
#include <filesystem>

#include "base/os_error.h"
#include "bridge/opener/spawn.h"
#include "window_shell/file_manager.h"

namespace vq::bridge::opener {

namespace fs = std::filesystem;

base::Status reveal_items_in_dir(const std::vector<std::string>& paths,
                                 const Launchers& launchers) {
  std::vector<fs::path> canonical;
  canonical.reserve(paths.size());
  for (const auto& path : paths) {
    std::error_code ec;
    fs::path resolved = fs::canonical(fs::path(path), ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    canonical.push_back(std::move(resolved));
  }
  if (canonical.empty()) return {};
  if (window_shell::show_items_in_file_manager(canonical)) return {};

  std::vector<fs::path> folders;
  for (const auto& path : canonical) {
    // The root has no relative part and stands for itself; /home/a/x.txt gives /home/a.
    fs::path folder = path.has_relative_path() ? path.parent_path() : path;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  }
  for (const auto& folder : folders) {
    // The first launch that fails ends the call, and folders opened before it stay open.
    VQ_TRY(spawn_detached({launchers.opener, folder.string()}));
  }
  return {};
}

}  // namespace vq::bridge::opener
