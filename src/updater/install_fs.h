#pragma once
// File-system pieces shared by extraction and installation: an owning file
// descriptor and a recursive removal that never follows symbolic links.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "base/result.h"

namespace vq::updater {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Opens a directory without following a symbolic link at `name`.
UniqueFd open_directory_at(int dirfd, const char* name);

// Removes `name` inside `dirfd` and, when it is a directory, everything in
// it. Symbolic links are removed, never followed; directories that deny the
// owner write access are opened up first. A missing entry is success.
vq::base::Status remove_tree_at(int dirfd, const std::string& name);
vq::base::Status remove_tree(const std::filesystem::path& path);

// Flushes the directory entry changes of `path`'s directory to the disk.
void sync_directory(const std::filesystem::path& path);

}  // namespace vq::updater
