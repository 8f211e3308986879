/*
 * Gathers what base_directory.cpp resolves from, reading the process and the disk once per call
 * and keeping nothing between calls. Sources that cannot be read are left absent or empty rather
 * than failing here, so an error shows up only when a directory that needs them is resolved.
 */
#include "bridge/services/directory_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "bridge/services/path_ops.h"

namespace vq::bridge::services {

namespace {

constexpr std::array<const char*, 7> kVariables = {
    "HOME",          "TMPDIR",       "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
    "XDG_DATA_HOME", "XDG_BIN_HOME", "XDG_RUNTIME_DIR"};

std::optional<std::string> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // When the user has no entry, getpwuid_r returns 0 and leaves `found` null, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::nullopt;
  }
  // pw_dir points into `buffer`, so the text must be copied before returning.
  return std::string(found->pw_dir);
}

std::string executable_dir() {
  std::array<char, 4096> buffer{};
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  // readlink writes no terminating NUL, so the length has to come from `n`.
  return path_ops::dirname(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

DirectoryEnvironment current_directory_environment(std::string identifier) {
  DirectoryEnvironment e;
  for (const char* name : kVariables) {
    if (const char* value = std::getenv(name)) e.env.emplace(name, value);
  }
  e.account_home = account_home();
  e.executable_dir = executable_dir();
  e.identifier = std::move(identifier);
  // Must follow the variables and account_home, from which user_dirs_file works out the location.
  if (auto file = user_dirs_file(e)) e.user_dirs = read_file(*file);
  return e;
}

}  // namespace vq::bridge::services
