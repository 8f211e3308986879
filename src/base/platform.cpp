/*
 * Picks the processor name while compiling, so a processor without a branch stops the build, and
 * hands the platform out as plain values.
 */
#include "base/platform.h"

namespace vq::base {
namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
constexpr const char* kArch = "i686";
#else
#error "unknown processor: name it for the update manifest's platform keys"
#endif

}  // namespace

std::string_view bundle_type_name(BundleType type) {
  switch (type) {
    case BundleType::kAppImage:
      return "appimage";
    case BundleType::kDeb:
      return "deb";
    case BundleType::kRpm:
      return "rpm";
    case BundleType::kApp:
      return "app";
    case BundleType::kMsi:
      return "msi";
    case BundleType::kNsis:
      return "nsis";
  }
  // Reached only by a value outside the enumerators, since the switch names each one.
  return "";
}

PlatformFacts current_platform() {
#if defined(__APPLE__)
  // On Apple systems the answer is x86_64, whatever kArch says.
  return macos_x86_64_platform();
#else
  // An installed application directory carries no packaging marker.
  return PlatformFacts{"linux", kArch, std::nullopt};
#endif
}

PlatformFacts macos_x86_64_platform() {
  return PlatformFacts{"darwin", "x86_64", BundleType::kApp};
}

}  // namespace vq::base
