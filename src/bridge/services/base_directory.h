#pragma once
// The well-known directories that pages name by number, and where they are
// for the current user under the XDG base-directory and user-directory
// conventions. Resolution is pure: the environment comes in as a value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::bridge::services {

// The numbers are part of the page's path API.
enum class BaseDirectory {
  kAudio = 1,
  kCache,
  kConfig,
  kData,
  kLocalData,
  kDocument,
  kDownload,
  kPicture,
  kPublic,
  kVideo,
  kResource,
  kTemp,
  kAppConfig,
  kAppData,
  kAppLocalData,
  kAppCache,
  kAppLog,
  kDesktop,
  kExecutable,
  kFont,
  kHome,
  kRuntime,
  kTemplate,
};

std::optional<BaseDirectory> base_directory_from_number(std::int64_t number);
std::string_view base_directory_name(BaseDirectory directory);  // "Download"

// What resolution reads from the process's surroundings.
struct DirectoryEnvironment {
  // Environment variables (HOME, TMPDIR, XDG_*); missing ones are absent.
  std::map<std::string, std::string, std::less<>> env;
  // The home directory from the user database, used when HOME is unusable.
  std::optional<std::string> account_home;
  // Text of the user-dirs.dirs file (see user_dirs_file), if it was readable.
  std::optional<std::string> user_dirs;
  // Directory of the running executable; empty when unknown.
  std::string executable_dir;
  // The application identifier, naming the App* directories.
  std::string identifier;
};

// Where the user-dirs.dirs file is: under the configuration home. Fails like
// resolution when there is no home directory.
base::Result<std::string> user_dirs_file(const DirectoryEnvironment& environment);

// The value of `key` (XDG_DOWNLOAD_DIR, ...) in user-dirs.dirs text, with
// $HOME expanded. Absent when the key is missing, its value is neither
// "$HOME/..." nor absolute, or it is the home directory itself (which the
// convention uses to switch a directory off).
std::optional<std::string> user_dir_value(std::string_view user_dirs, std::string_view key,
                                          std::string_view home);

base::Result<std::string> resolve_base_directory(BaseDirectory directory,
                                                 const DirectoryEnvironment& environment);

}  // namespace vq::bridge::services
