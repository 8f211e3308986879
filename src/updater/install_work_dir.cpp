/*
 * Creates, locks, recovers and removes the directories in which an installation is prepared.
 * create_work_place compares devices, makes a WorkDir in the chosen base and writes the install
 * path into it. The WorkDir then owns the directory: its destructor deletes it unless keep was
 * called. When a process dies before that, remove_stale_work_dirs finds the directory by name in a
 * later run, takes the lock that its owner lost, tries to move a leftover backup to the recorded
 * path and deletes the rest.
 */
#include "updater/install_work_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "updater/install_error.h"

namespace vq::updater {

// A rename fails across file systems, so equal device numbers decide whether the temporary
// directory will do.
WorkBase choose_work_base(dev_t system_temp_device, dev_t install_parent_device) {
  return system_temp_device == install_parent_device ? WorkBase::kSystemTemp
                                                     : WorkBase::kInstallParent;
}

vq::base::Result<WorkDir> WorkDir::create(const std::filesystem::path& base, int* error_number) {
  const auto failed = [error_number](int error) {
    if (error_number != nullptr) *error_number = error;
    return os_error(error);
  };
  std::string pattern = (base / (std::string(kWorkDirPrefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the X characters, so from here on pattern is the real
  // path.
  if (::mkdtemp(pattern.data()) == nullptr) return failed(errno);
  UniqueFd lock(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // Saved before rmdir can change errno; the directory is still empty, so rmdir is enough.
    int error = errno;
    ::rmdir(pattern.c_str());
    return failed(error);
  }
  return WorkDir(std::filesystem::path(pattern), std::move(lock));
}

WorkDir::WorkDir(WorkDir&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)), keep_(other.keep_) {
  // The moved-from object must not delete the directory that now belongs to this one.
  other.keep_ = true;
  other.path_.clear();
}

WorkDir& WorkDir::operator=(WorkDir&& other) noexcept {
  if (this != &other) {
    // Removed while lock_ still holds the old directory's lock, which the assignment below
    // releases.
    if (!keep_ && !path_.empty()) (void)remove_tree(path_);
    path_ = std::move(other.path_);
    lock_ = std::move(other.lock_);
    keep_ = other.keep_;
    other.keep_ = true;
    other.path_.clear();
  }
  return *this;
}

// Members are destroyed after this body, so the lock is held until the removal has finished.
WorkDir::~WorkDir() {
  if (keep_ || path_.empty()) return;
  (void)remove_tree(path_);
}

std::filesystem::path WorkDir::keep() {
  keep_ = true;
  std::string name = path_.filename().string();
  // For example ".velquin-update-a1B2c3" becomes ".velquin-kept-a1B2c3", which work_dir_names does
  // not match. If the rename fails, the directory stays under its old name and that path is
  // returned.
  std::filesystem::path kept =
      path_.parent_path() / (std::string(kKeptDirPrefix) + name.substr(kWorkDirPrefix.size()));
  if (std::rename(path_.c_str(), kept.c_str()) == 0) path_ = kept;
  return path_;
}

namespace {

vq::base::Status write_target(const WorkDir& dir, const std::filesystem::path& install_path) {
  std::filesystem::path file = dir.path() / kTargetFileName;
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error(errno);
  const std::string text = install_path.string();
  // A short write counts as failure, since a cut-off path would send a later recovery to the wrong
  // place.
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return os_error(errno != 0 ? errno : EIO);
  }
  return {};
}

}  // namespace

vq::base::Result<WorkPlace> create_work_place(const std::filesystem::path& system_temp,
                                              const std::filesystem::path& install_path) {
  const std::filesystem::path parent = install_path.parent_path();
  struct stat temp_st;
  struct stat parent_st;
  WorkBase base = WorkBase::kSystemTemp;
  if (::stat(parent.c_str(), &parent_st) == 0 && ::stat(system_temp.c_str(), &temp_st) == 0) {
    base = choose_work_base(temp_st.st_dev, parent_st.st_dev);
  }
  bool needs_privilege = false;
  int error = 0;
  auto dir = base == WorkBase::kSystemTemp ? WorkDir::create(system_temp)
                                           : WorkDir::create(parent, &error);
  if (!dir && base == WorkBase::kInstallParent && is_permission_error(error)) {
    // Not ours to write beside the install path: the new tree waits in the
    // temporary directory and the privileged replacement moves it across.
    // Administrator rights cure nothing else (a read-only or full file
    // system), so no other failure leads there.
    needs_privilege = true;
    dir = WorkDir::create(system_temp);
  }
  if (!dir) return std::move(dir).error();
  // On failure the early return destroys dir and with it the new directory.
  VQ_TRY(write_target(*dir, install_path));
  return WorkPlace{std::move(*dir), needs_privilege};
}

namespace {

std::vector<std::string> work_dir_names(int base_fd) {
  std::vector<std::string> names;
  int dup_fd = ::dup(base_fd);
  if (dup_fd < 0) return names;
  DIR* dir = ::fdopendir(dup_fd);
  if (dir == nullptr) {
    ::close(dup_fd);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    // The 6 is the length of the part mkdtemp fills in.
    if (name.size() == kWorkDirPrefix.size() + 6 && name.starts_with(kWorkDirPrefix)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

// An empty result stands for failure as well as for an empty file; restore_backup refuses both.
std::string read_target(int dirfd) {
  UniqueFd fd(::openat(dirfd, kTargetFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return {};
  std::string text(4096, '\0');
  ssize_t n = ::read(fd.get(), text.data(), text.size());
  if (n <= 0) return {};
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void restore_backup(int dirfd) {
  struct stat st;
  if (::fstatat(dirfd, kBackupName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::string target = read_target(dirfd);
  // A relative path would depend on the current directory of this process.
  if (target.empty() || target.front() != '/') return;
  // Only ENOENT shows that the install path is free; an existing entry or another error, such as a
  // parent that cannot be searched, stops the restore.
  if (::lstat(target.c_str(), &st) == 0 || errno != ENOENT) return;
  ::renameat(dirfd, kBackupName, AT_FDCWD, target.c_str());
}

}  // namespace

void remove_stale_work_dirs(const std::filesystem::path& base) {
  UniqueFd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd.valid()) return;
  for (const std::string& name : work_dir_names(base_fd.get())) {
    UniqueFd dir = open_directory_at(base_fd.get(), name.c_str());
    if (!dir.valid()) continue;
    // Only this user's: anyone can put a directory of that name into a shared
    // temporary directory, and its "target" must not steer us.
    struct stat st;
    if (::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    // The lock of a killed installation went with its process.
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // dir keeps the lock until the end of this turn, so another cleanup skips the directory
    // meanwhile.
    restore_backup(dir.get());
    (void)remove_tree_at(base_fd.get(), name);
  }
}

}  // namespace vq::updater
