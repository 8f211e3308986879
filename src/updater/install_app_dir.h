#pragma once
// What counts as an application directory of ours, the only kind of
// directory an update may replace (an update must never replace a shared
// directory such as /usr/local/bin):
// - an application bundle: a directory holding Contents/Info.plist;
// - a Linux application directory (<prefix>/lib/velquin/): a directory
//   holding the marker file written at installation time.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/platform.h"
#include "base/result.h"

namespace vq::updater {

enum class AppLayout {
  kBundle,     // X.app/Contents/...
  kDirectory,  // velquin/velquin beside the marker file
};

// Bundles on macOS, application directories everywhere else.
AppLayout app_layout_for(const base::PlatformFacts& facts);

// Name and content (one line) of the marker file of a Linux application
// directory; `cmake --install` writes it beside the executable.
inline constexpr std::string_view kAppDirMarkerName = ".velquin-app-dir";
inline constexpr std::string_view kAppDirMarkerContent = "app.velquin.desktop";

// Whether `path` itself (not a symbolic link to one) is an application
// directory of the given layout.
bool is_app_directory(const std::filesystem::path& path, AppLayout layout);

// Refusal to replace something that is not an application directory.
std::string not_app_directory_text(const std::filesystem::path& path, AppLayout layout);
// Refusal of an archive that does not hold an application directory.
std::string archive_not_app_text(AppLayout layout);

}  // namespace vq::updater
