/*
 * Finds the path of the running executable once per process and accepts it only if no part of it
 * is a symbolic link.
 */
#include "bridge/process/starting_executable.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/os_error.h"

namespace vq::bridge::process {

namespace fs = std::filesystem;

base::Result<fs::path> starting_executable_from(const fs::path& reported) {
  if (!reported.is_absolute()) {
    return base::make_error(
        fmt::format("the executable path {} is not absolute", reported.string()));
  }
  fs::path prefix;
  // For /opt/app/bin this checks /, /opt, /opt/app and /opt/app/bin in turn. lstat is needed
  // because stat would follow a link and report its target instead.
  for (const auto& part : reported) {
    prefix /= part;
    struct stat st;
    if (::lstat(prefix.c_str(), &st) != 0) return base::make_error(base::os_error_text(errno));
    if (S_ISLNK(st.st_mode)) {
      return base::make_error(
          fmt::format("the executable path {} goes through the symbolic link {}", reported.string(),
                      prefix.string()));
    }
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(reported, ec);
  if (ec) return base::make_error(base::os_error_text(ec.value()));
  return canonical;
}

const base::Result<fs::path>& starting_executable() {
  // The first call fixes the value for the whole run, an error included; later calls do not read
  // the link again.
  static const base::Result<fs::path> value = []() -> base::Result<fs::path> {
    std::error_code ec;
    fs::path reported = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return base::make_error(base::os_error_text(ec.value()));
    return starting_executable_from(reported);
  }();
  return value;
}

}  // namespace vq::bridge::process
