#pragma once
// Relaunching inside an application bundle (X.app/Contents/MacOS/<exe>): the
// executable to start is the one the bundle's Info.plist names, which may
// differ from the running one after an update replaced the bundle.

#include <filesystem>
#include <optional>
#include <string>

namespace vq::bridge::process {

// The text under CFBundleExecutable of the property list (XML or binary)
// at `info_plist`, when the file reads as a dictionary holding a text there.
std::optional<std::string> read_bundle_executable_name(const std::filesystem::path& info_plist);

// Contents/MacOS/<CFBundleExecutable> when `executable` lies in a directory
// named MacOS whose parent is named Contents and the name is a plain file
// name; otherwise `executable` itself.
std::filesystem::path relaunch_executable(const std::filesystem::path& executable);

}  // namespace vq::bridge::process
