/*
 * Turns an entry path of an archive into components relative to the application's root, working on
 * the text alone without looking at the file system.
 */
#include "updater/archive_entry_path.h"

#include <fmt/format.h>

namespace vq::updater {

std::string outside_destination_text(std::string_view path) {
  return fmt::format("refusing to unpack `{}`: it would land outside the extraction directory",
                     path);
}

vq::base::Result<std::vector<std::string>> archive_entry_components(std::string_view path) {
  if (path.empty()) return vq::base::make_error("an archive entry has an empty path");
  if (path.front() == '/') return vq::base::make_error(outside_destination_text(path));
  std::vector<std::string> components;
  std::size_t start = 0;
  // An `end` at the last character's far side makes `start` size + 1, which ends the loop.
  // "X.app/./Contents//x" collects X.app, Contents and x, and returns Contents and x; "X.app/"
  // returns an empty list.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return vq::base::make_error(outside_destination_text(path));
    // A leading "." is a component of its own; later ones change nothing.
    if (part == "." && !components.empty()) continue;
    components.emplace_back(part);
  }
  if (components.empty()) return vq::base::make_error(outside_destination_text(path));
  components.erase(components.begin());
  return components;
}

}  // namespace vq::updater
