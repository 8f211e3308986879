#include "bridge/process/bundle_executable.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "bridge/process/property_list.h"

namespace vq::bridge::process {

namespace fs = std::filesystem;

namespace {

// Info.plist files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxInfoPlistBytes = 4 * 1024 * 1024;

}  // namespace

std::optional<std::string> read_bundle_executable_name(const fs::path& info_plist) {
  std::error_code ec;
  const auto size = fs::file_size(info_plist, ec);
  if (ec || size == 0 || size > kMaxInfoPlistBytes) return std::nullopt;
  std::ifstream in(info_plist, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bridge::process::property_list_text(bytes, "CFBundleExecutable");
}

fs::path relaunch_executable(const fs::path& executable) {
  const fs::path macos = executable.parent_path();
  const fs::path contents = macos.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return executable;
  auto name = read_bundle_executable_name(contents / "Info.plist");
  // Only a file name of the MacOS folder: the bundle names its own program.
  if (!name || name->empty() || *name == "." || *name == ".." ||
      name->find('/') != std::string::npos || name->find('\0') != std::string::npos) {
    return executable;
  }
  return macos / *name;
}

}  // namespace vq::bridge::process
