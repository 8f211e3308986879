/*
 * Unpacks a gzip-compressed tar archive held in memory into an existing directory.
 * `extract_archive` opens the root and the reader, then `run` takes the entries in archive order:
 * it splits each path into components, finds the parent directory as a descriptor and creates the
 * directory, file or link by name inside it. Directory modes are collected on the way and applied
 * after the last entry. The first error ends the run, and what was unpacked until then stays in
 * the destination.
 */
#include "updater/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "updater/archive_entry_path.h"
#include "updater/install_error.h"
#include "updater/install_fs.h"

namespace vq::updater {
namespace {

using vq::base::make_error;
using vq::base::Status;
using Components = std::vector<std::string>;

constexpr const char* kNotGzip = "invalid gzip header";

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Joins the first `count` components for messages: Contents, MacOS, x with a count of 2 gives
// "Contents/MacOS".
std::string joined(const Components& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) text += '/';
    text += parts[i];
  }
  return text;
}

// Looks at the entry itself rather than at what it points to; a failed lookup counts as no link.
bool is_symlink_at(int dirfd, const std::string& name) {
  struct stat st;
  return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Holds the state of one extraction. The archive is borrowed and must outlive this object, while
// the root descriptor is owned.
class Extractor {
 public:
  Extractor(archive* a, UniqueFd root) : archive_(a), root_(std::move(root)) {}

  Status run();

 private:
  // A mode to be set at the end; an empty path stands for the root.
  struct DirectoryMode {
    Components path;
    mode_t mode;
  };

  Status archive_failure() const {
    const char* text = archive_error_string(archive_);
    return make_error(text != nullptr ? text : "the update archive could not be read");
  }
  Status check_gzip() const;
  Status unpack(archive_entry* entry, const std::string& path, const Components& parts);
  // Opens the directory holding parts[0..count), creating missing ones when
  // `create` is set. Returns a borrowed descriptor (root or the cache).
  vq::base::Result<int> parent_of(const std::string& path, const Components& parts, bool create);
  vq::base::Result<UniqueFd> walk(const std::string& path, const Components& parts,
                                  std::size_t count, bool create) const;
  Status write_file(archive_entry* entry, int parent, const std::string& name);
  Status link_hard(const std::string& path, const char* target, int parent,
                   const std::string& name);
  Status apply_directory_modes();

  archive* archive_;
  UniqueFd root_;
  // The parent directory found last and its open descriptor. The two are used only while
  // `cached_valid_` is set and must always describe the same directory.
  Components cached_path_;
  UniqueFd cached_fd_;
  bool cached_valid_ = false;
  std::vector<DirectoryMode> directory_modes_;
};

// Filter 0 is the one next to the format; plain tar would be "none".
bool is_gzip(archive* a) {
  return archive_filter_count(a) >= 2 && archive_filter_code(a, 0) == ARCHIVE_FILTER_GZIP;
}

Status Extractor::check_gzip() const {
  if (!is_gzip(archive_)) return make_error(kNotGzip);
  return {};
}

Status Extractor::run() {
  bool first = true;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_EOF) break;
    // Checked after the first header has been read but before its result is judged, so input that
    // is not gzip gets that message rather than a format error.
    if (first) {
      // A plain tar archive must not pass as an update.
      VQ_TRY(check_gzip());
      first = false;
    }
    // A warning still leaves a usable entry, so only the more serious results stop the run.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archive_failure();
    const char* raw_path = archive_entry_pathname(entry);
    if (raw_path == nullptr) return make_error("the path of an archive entry is unreadable");
    std::string path = raw_path;
    auto parts = VQ_TRY(archive_entry_components(path));
    VQ_TRY(unpack(entry, path, parts));
  }
  // The archive ended without a single entry, so the check in the loop has not run yet.
  if (first) {
    VQ_TRY(check_gzip());
  }
  return apply_directory_modes();
}

// Goes down one component at a time, each opened relative to the descriptor before it, and returns
// a descriptor the caller owns. With a count of 0 that is a duplicate of the root, so closing it
// leaves `root_` open.
vq::base::Result<UniqueFd> Extractor::walk(const std::string& path, const Components& parts,
                                           std::size_t count, bool create) const {
  UniqueFd current(::dup(root_.get()));
  if (!current.valid()) return os_error(errno);
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    UniqueFd next = open_directory_at(current.get(), name);
    if (!next.valid() && errno == ENOENT && create) {
      // EEXIST is accepted because the directory may have appeared since the failed open; the
      // second open decides. The mode 0777, cut by the umask, stays unless the archive has an
      // entry for this directory.
      if (::mkdirat(current.get(), name, 0777) != 0 && errno != EEXIST) return os_error(errno);
      next = open_directory_at(current.get(), name);
    }
    if (!next.valid()) {
      // Kept because the lookup in `is_symlink_at` may overwrite errno. ELOOP and ENOTDIR can both
      // come from a symbolic link in the way, which deserves a clearer message than the system's
      // text.
      int error = errno;
      if ((error == ELOOP || error == ENOTDIR) && is_symlink_at(current.get(), parts[i])) {
        return make_error(fmt::format(
            "refusing to unpack `{}`: it would be written through the symbolic link `{}`", path,
            joined(parts, i + 1)));
      }
      return os_error(error);
    }
    current = std::move(next);
  }
  return current;
}

vq::base::Result<int> Extractor::parent_of(const std::string& path, const Components& parts,
                                           bool create) {
  // `parts` must not be empty, or the subtraction would wrap around; `unpack` deals with the empty
  // list before it calls this.
  const std::size_t count = parts.size() - 1;
  if (count == 0) return root_.get();
  // Entries come grouped by directory, so the last parent is usually the next
  // one too. Directories are never removed or renamed while unpacking, so a
  // cached descriptor still names the same place.
  if (cached_valid_ && cached_path_.size() == count &&
      std::equal(cached_path_.begin(), cached_path_.end(), parts.begin())) {
    return cached_fd_.get();
  }
  // The path is recorded only after the walk has succeeded, so a failure leaves the old path and
  // descriptor together. Replacing the descriptor closes the old one, so a value returned earlier
  // is good only until the next call.
  cached_fd_ = VQ_TRY(walk(path, parts, count, create));
  cached_path_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
  cached_valid_ = true;
  return cached_fd_.get();
}

Status Extractor::unpack(archive_entry* entry, const std::string& path, const Components& parts) {
  const mode_t type = archive_entry_filetype(entry);
  const char* hardlink = archive_entry_hardlink(entry);
  // Keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky.
  const mode_t mode = archive_entry_perm(entry) & 0777;
  if (parts.empty()) {
    // The top-level directory itself: its mode becomes the new root's.
    if (type == AE_IFDIR && hardlink == nullptr) {
      directory_modes_.push_back({{}, mode});
      return {};
    }
    return make_error(fmt::format(
        "refusing to unpack `{}`: it is not inside the archive's top-level directory", path));
  }
  // Missing parents are created, so an archive may list a file before its directory or leave the
  // directory out.
  const int parent = VQ_TRY(parent_of(path, parts, true));
  const std::string& name = parts.back();

  // Sorted out before the switch, because a hard link entry can carry the type of an ordinary
  // file.
  if (hardlink != nullptr) return link_hard(path, hardlink, parent, name);

  switch (type) {
    case AE_IFDIR: {
      // Starts as 0700 so that the owner can fill it whatever its final mode is.
      if (::mkdirat(parent, name.c_str(), 0700) != 0) {
        int error = errno;
        struct stat st;
        // An existing directory is fine: an earlier entry may have needed it as a parent, or the
        // archive may list it twice.
        if (error != EEXIST || ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return os_error(error);
        }
        if (S_ISLNK(st.st_mode)) {
          return make_error(fmt::format(
              "refusing to unpack `{}`: it would be written through the symbolic link `{}`", path,
              path));
        }
        if (!S_ISDIR(st.st_mode)) return os_error(EEXIST);
      }
      directory_modes_.push_back({parts, mode});
      return {};
    }
    case AE_IFREG:
      return write_file(entry, parent, name);
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr) {
        return make_error(fmt::format("the link target of `{}` is unreadable", path));
      }
      // Without AT_REMOVEDIR this removes files and links but not directories, so a link cannot
      // take the place of an unpacked directory. The target text is stored unresolved and may name
      // something that comes later.
      if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno);
      if (::symlinkat(target, parent, name.c_str()) != 0) return os_error(errno);
      return {};
    }
    default:
      return make_error(fmt::format(
          "refusing to unpack `{}`: devices, FIFOs and sockets do not belong in an application",
          path));
  }
}

Status Extractor::write_file(archive_entry* entry, int parent, const std::string& name) {
  // A later entry replaces an earlier one; an existing symbolic link is
  // replaced too, never written through.
  if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno);
  // O_EXCL insists on a new file now that the old name is gone. The file stays private to the
  // owner until its content is complete.
  UniqueFd file(
      ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return os_error(errno);
  // `position` follows the descriptor's own offset and `end` the furthest byte written. After 4
  // bytes at offset 0, a block at 4096 differs from `position` 4, so it goes through pwrite, and
  // lseek then moves the descriptor behind it for the blocks that follow.
  la_int64_t end = 0;
  la_int64_t position = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(archive_, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archive_failure();
    const char* data = static_cast<const char*>(block);
    // A write may take only part of the block; pointer, size and offset move on together.
    while (size > 0) {
      // Sparse entries skip ahead; pwrite leaves the hole.
      ssize_t written = offset == position ? ::write(file.get(), data, size)
                                           : ::pwrite(file.get(), data, size, offset);
      if (written < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (offset != position && ::lseek(file.get(), offset + written, SEEK_SET) < 0) {
        return os_error(errno);
      }
      data += written;
      size -= static_cast<size_t>(written);
      offset += written;
      position = offset;
    }
    end = std::max(end, position);
  }
  const la_int64_t declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  // A hole at the end has no data block: with 8192 bytes written and 10000 declared, the file is
  // extended to 10000 and the gap reads as zeros.
  if (declared > end && ::ftruncate(file.get(), declared) != 0) return os_error(errno);
  // fchmod sets the exact bits, whereas a mode given to openat is cut by the umask.
  if (::fchmod(file.get(), archive_entry_perm(entry) & 0777) != 0) return os_error(errno);
  // Set after the last write, which would otherwise renew the modification time. UTIME_OMIT leaves
  // the access time alone.
  if (archive_entry_mtime_is_set(entry)) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = archive_entry_mtime(entry);
    times[1].tv_nsec = archive_entry_mtime_nsec(entry);
    ::futimens(file.get(), times);
  }
  // Some file systems report a failed write only on close, so the result counts. Releasing first
  // keeps the destructor from closing the descriptor again.
  if (::close(file.release()) != 0) return os_error(errno);
  return {};
}

// The target is a path within the archive and loses its first component like any entry: "X.app/a"
// means a below the root. It is looked up with `walk`, not `parent_of`, because the latter could
// replace the cached descriptor that `parent` still refers to.
Status Extractor::link_hard(const std::string& path, const char* target, int parent,
                            const std::string& name) {
  auto target_parts = VQ_TRY(archive_entry_components(target));
  if (target_parts.empty()) {
    return make_error(fmt::format("refusing to unpack `{}`: it links to a directory", path));
  }
  // The target must already be unpacked here; nothing is created for it.
  auto target_dir = VQ_TRY(walk(path, target_parts, target_parts.size() - 1, false));
  if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return os_error(errno);
  // Flags 0: a symbolic link as target is linked itself, not followed.
  if (::linkat(target_dir.get(), target_parts.back().c_str(), parent, name.c_str(), 0) != 0) {
    return os_error(errno);
  }
  return {};
}

// For Contents/MacOS, Contents and the root, the path lengths are 2, 1 and 0, so the root comes
// last. The sort is stable, so when a directory is listed twice the mode of its later entry is
// applied last and stays.
Status Extractor::apply_directory_modes() {
  // Modes are applied last so that a read-only directory can still be filled,
  // deepest first so that no directory closes the way to another.
  std::stable_sort(
      directory_modes_.begin(), directory_modes_.end(),
      [](const DirectoryMode& a, const DirectoryMode& b) { return a.path.size() > b.path.size(); });
  for (const DirectoryMode& directory : directory_modes_) {
    if (directory.path.empty()) {
      if (::fchmod(root_.get(), directory.mode) != 0) return os_error(errno);
      continue;
    }
    const std::string path = joined(directory.path, directory.path.size());
    // Every recorded directory was made or found during unpacking, so nothing is created here.
    auto parent = VQ_TRY(walk(path, directory.path, directory.path.size() - 1, false));
    UniqueFd dir = open_directory_at(parent.get(), directory.path.back().c_str());
    if (!dir.valid()) return os_error(errno);
    if (::fchmod(dir.get(), directory.mode) != 0) return os_error(errno);
  }
  return {};
}

}  // namespace

// The destination must already exist. The reader works on the caller's bytes without copying them,
// and it is declared before the extractor so that it outlives the pointer borrowed there.
Status extract_archive(std::span<const std::uint8_t> bytes,
                       const std::filesystem::path& destination) {
  UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return os_error(errno);
  ArchivePtr reader(archive_read_new());
  if (!reader) return os_error(ENOMEM);
  // Only the gzip filter and the tar format are enabled, so other compressions and containers are
  // not recognised.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    // Opening already looks for the format; a failure there on bytes that
    // are not even gzip is reported as such.
    if (!is_gzip(reader.get())) return make_error(kNotGzip);
    const char* text = archive_error_string(reader.get());
    return make_error(text != nullptr ? text : "the update archive could not be read");
  }
  Extractor extractor(reader.get(), std::move(root));
  return extractor.run();
}

}  // namespace vq::updater
