/*
 * Decides whether a directory may be treated as this program's application, by looking for one
 * piece of evidence that depends on the layout. The directory is opened once and the evidence is
 * looked up relative to that descriptor, so a rename in between cannot redirect the check.
 * Anything that cannot be opened or read counts as not ours.
 */
#include "updater/install_app_dir.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "updater/install_fs.h"

namespace vq::updater {
namespace {

std::string_view evidence(AppLayout layout) {
  return layout == AppLayout::kBundle ? std::string_view("Contents/Info.plist") : kAppDirMarkerName;
}

bool marker_matches(int dirfd) {
  UniqueFd fd(
      ::openat(dirfd, std::string(kAppDirMarkerName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return false;
  char buffer[128];
  // A marker of "app.velquin.desktop" plus CR LF reads as 21 bytes and matches once the line end
  // is stripped; an empty file is rejected.
  ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return false;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text == kAppDirMarkerContent;
}

bool info_plist_exists(int dirfd) {
  UniqueFd contents = open_directory_at(dirfd, "Contents");
  if (!contents.valid()) return false;
  struct stat st;
  // Without following links, a symbolic link named Info.plist fails the regular-file test.
  return ::fstatat(contents.get(), "Info.plist", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

}  // namespace

AppLayout app_layout_for(const base::PlatformFacts& facts) {
  return facts.bundle_type == base::BundleType::kApp ? AppLayout::kBundle : AppLayout::kDirectory;
}

bool is_app_directory(const std::filesystem::path& path, AppLayout layout) {
  // O_NOFOLLOW covers only the last path component; links in parent directories are still
  // followed.
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return false;
  return layout == AppLayout::kBundle ? info_plist_exists(dir.get()) : marker_matches(dir.get());
}

std::string not_app_directory_text(const std::filesystem::path& path, AppLayout layout) {
  return fmt::format(
      "Refusing to replace {}: it is not an application directory of this program ({} is missing)",
      path.string(), evidence(layout));
}

std::string archive_not_app_text(AppLayout layout) {
  return fmt::format("The update archive does not hold an application directory ({} is missing)",
                     evidence(layout));
}

}  // namespace vq::updater
