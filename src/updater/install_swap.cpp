/*
 * Replaces an installed tree by renaming. swap_into_place first tries an exchange in one system
 * call; if the system cannot do that, it moves the old tree into the work directory and then the
 * new one to the install path. Once the old tree has been moved aside, failures go through
 * restore_after, which renames it back or else keeps the work directory. Permission errors at the
 * first change come back as an outcome rather than an error.
 */
#include "updater/install_swap.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "updater/install_error.h"
#include "updater/install_fs.h"

namespace vq::updater {
namespace {

// Swaps two paths atomically; errno says why not.
int exchange_paths(const char* a, const char* b) {
#if defined(__linux__)
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#elif defined(__APPLE__)
  return ::renamex_np(a, b, RENAME_SWAP);
#else
  (void)a;
  (void)b;
  errno = ENOTSUP;
  return -1;
#endif
}

// These mean that the system or file system lacks the exchange, so two renames are tried; other
// errors end the swap.
bool exchange_unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// Puts the previous application back after a failed second step.
vq::base::Error restore_after(std::string failure, const std::filesystem::path& backup,
                              const std::filesystem::path& install_path, WorkDir& work) {
  if (std::rename(backup.c_str(), install_path.c_str()) == 0) {
    sync_directory(install_path.parent_path());
    return vq::base::make_error(std::move(failure));
  }
  // The WorkDir destructor would delete the backup, so it is told to keep it. That may rename the
  // directory, hence the returned path in the message.
  std::filesystem::path kept = work.keep();
  return vq::base::make_error(fmt::format("{} (the previous application was kept in {})", failure,
                                          (kept / kBackupName).string()));
}

}  // namespace

vq::base::Result<SwapOutcome> swap_into_place(const std::filesystem::path& new_tree,
                                              const std::filesystem::path& install_path,
                                              WorkDir& work, bool try_exchange) {
  if (try_exchange) {
    if (exchange_paths(new_tree.c_str(), install_path.c_str()) == 0) {
      sync_directory(install_path.parent_path());
      return SwapOutcome::kReplaced;
    }
    const int error = errno;
    if (is_permission_error(error)) return SwapOutcome::kPermissionDenied;
    if (!exchange_unsupported(error)) return os_error(error);
  }

  const std::filesystem::path backup = work.path() / kBackupName;
  // Nothing has changed before this rename, so its failure needs no restoring.
  if (std::rename(install_path.c_str(), backup.c_str()) != 0) {
    const int error = errno;
    if (is_permission_error(error)) return SwapOutcome::kPermissionDenied;
    return os_error(error);
  }
  // Whatever appeared at the install path meanwhile makes way, as the
  // previous application did.
  struct stat st;
  // lstat also finds a dangling symbolic link, which stat would report as missing.
  if (::lstat(install_path.c_str(), &st) == 0) {
    if (auto removed = remove_tree(install_path); !removed) {
      return restore_after(removed.message(), backup, install_path, work);
    }
  }
  if (std::rename(new_tree.c_str(), install_path.c_str()) != 0) {
    // The errno becomes text before the rename in restore_after can overwrite it.
    return restore_after(base::os_error_text(errno), backup, install_path, work);
  }
  sync_directory(install_path.parent_path());
  return SwapOutcome::kReplaced;
}

}  // namespace vq::updater
