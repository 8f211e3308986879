/*
 * Deletes trees through open directory descriptors, naming entries relative to their parent
 * instead of by full path. remove_tree opens the parent and passes on to remove_tree_at, which
 * tries a plain unlink and treats the entry as a directory only when that fails. remove_contents
 * empties such a directory by calling remove_tree_at for each entry, so descriptors stay open for
 * every level of the recursion.
 */
#include "updater/install_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "updater/install_error.h"

namespace vq::updater {

UniqueFd open_directory_at(int dirfd, const char* name) {
  return UniqueFd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

namespace {

vq::base::Status remove_contents(int dirfd) {
  // closedir closes the descriptor it was given, so the stream gets a duplicate and the caller's
  // dirfd stays open for the removals.
  int dup_fd = ::dup(dirfd);
  if (dup_fd < 0) return os_error(errno);
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(dup_fd);
    return os_error(error);
  }
  // Collected first, so that nothing is deleted while the stream is being read.
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) return os_error(read_error);
  for (const std::string& name : names) {
    VQ_TRY(remove_tree_at(dirfd, name));
  }
  return {};
}

}  // namespace

vq::base::Status remove_tree_at(int dirfd, const std::string& name) {
  if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
  const int unlink_error = errno;
  // Linux reports a directory as EISDIR, other systems as EPERM.
  if (unlink_error != EISDIR && unlink_error != EPERM) return os_error(unlink_error);
  UniqueFd sub = open_directory_at(dirfd, name.c_str());
  if (!sub.valid()) {
    if (errno == ENOENT) return {};
    // ENOTDIR or ELOOP means the entry is no directory, so the first unlink's error is the real
    // cause.
    return os_error(errno == ENOTDIR || errno == ELOOP ? unlink_error : errno);
  }
  // Emptying a directory takes owner write and search permission: mode 0555 becomes 0755 here.
  struct stat st;
  if (::fstat(sub.get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(sub.get(), (st.st_mode & 07777) | S_IRWXU);
  }
  VQ_TRY(remove_contents(sub.get()));
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return os_error(errno);
  }
  return {};
}

vq::base::Status remove_tree(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return errno == ENOENT ? vq::base::Status{} : os_error(errno);
  return remove_tree_at(parent_fd.get(), path.filename().string());
}

void sync_directory(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace vq::updater
