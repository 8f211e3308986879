#pragma once
// The installation's working directory. It receives the unpacked new
// application ("new") and, after the swap, the previous one. It lies on the
// install path's file system whenever possible, so that putting the new tree
// in place is a rename, never a copy.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "updater/install_fs.h"

namespace vq::updater {

inline constexpr std::string_view kWorkDirPrefix = ".velquin-update-";
// A working directory that holds the only copy of a previous application.
inline constexpr std::string_view kKeptDirPrefix = ".velquin-kept-";
// Entries inside a working directory.
inline constexpr const char* kNewTreeName = "new";
inline constexpr const char* kBackupName = "old";
inline constexpr const char* kTargetFileName = "target";

enum class WorkBase { kSystemTemp, kInstallParent };

// The system temporary directory when it shares the install path's parent's
// file system (st_dev), else that parent directory.
WorkBase choose_work_base(dev_t system_temp_device, dev_t install_parent_device);

// A uniquely named directory (mkdtemp), removed with its content when the
// owner goes away unless kept. While it exists it holds a lock that tells
// later installations it is in use; the lock dies with the process.
class WorkDir {
 public:
  // On failure `error_number`, when given, receives the errno.
  static vq::base::Result<WorkDir> create(const std::filesystem::path& base,
                                          int* error_number = nullptr);

  WorkDir(WorkDir&& other) noexcept;
  WorkDir& operator=(WorkDir&& other) noexcept;
  WorkDir(const WorkDir&) = delete;
  ~WorkDir();

  const std::filesystem::path& path() const { return path_; }

  // Leaves the directory behind under a name that cleaning never touches, for
  // when it holds the only copy of the previous application. Returns where.
  std::filesystem::path keep();

 private:
  WorkDir(std::filesystem::path path, UniqueFd lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}

  std::filesystem::path path_;
  UniqueFd lock_;
  bool keep_ = false;
};

struct WorkPlace {
  WorkDir dir;
  // The directory is not on the install path's file system because the user
  // is not permitted to write beside the install path: only the privileged
  // replacement can put the new tree in place.
  bool needs_privilege = false;
};

// Creates the working directory for replacing `install_path` in
// `system_temp` or, when that lies on another file system, in the install
// path's parent, and records `install_path` in it for recovery. Only a
// permission error beside the install path falls back to `system_temp`
// (and to the privileged replacement); any other failure there (read-only
// file system, no space, quota) is the installation's error.
vq::base::Result<WorkPlace> create_work_place(const std::filesystem::path& system_temp,
                                              const std::filesystem::path& install_path);

// Cleans up after installations that were killed: every unlocked working
// directory of this user in `base` is removed. Before that, a previous
// application left in one ("old") while its install path is missing is put
// back there. Best effort: failures are ignored.
void remove_stale_work_dirs(const std::filesystem::path& base);

}  // namespace vq::updater
