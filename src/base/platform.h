#pragma once
// Facts about the build that the updater decides with: operating-system name,
// processor name and packaging kind. A value, so tests can stand in for the
// macOS build on this machine.

#include <optional>
#include <string>
#include <string_view>

namespace vq::base {

enum class BundleType { kAppImage, kDeb, kRpm, kApp, kMsi, kNsis };

// "appimage", "deb", "rpm", "app", "msi", "nsis".
std::string_view bundle_type_name(BundleType type);

struct PlatformFacts {
  std::string os;    // "darwin", "linux"
  std::string arch;  // "x86_64"
  std::optional<BundleType> bundle_type;

  friend bool operator==(const PlatformFacts&, const PlatformFacts&) = default;
};

// The machine this program was built for.
PlatformFacts current_platform();

// The macOS build: {darwin, x86_64, app}.
PlatformFacts macos_x86_64_platform();

}  // namespace vq::base
