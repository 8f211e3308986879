/*
 * Turns directory trees into maps that compare with == and archives into byte vectors that can be
 * passed on in memory. Paths are quoted by shell_word before they reach run_shell, which is how
 * gnu_tar_gz calls tar. ArchiveBuilder only collects entries in its chained calls and writes them
 * all in build_bytes. A failed step while making an archive is reported as a test expectation, and
 * the caller still receives the bytes gathered so far.
 */
#pragma once
// Helpers for the archive and installation tests: scratch directories, trees
// described as manifests, archives made by GNU tar and hand-made ones written
// with libarchive (for entries tar would never produce).

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/temp_dir.h"
#include "updater/install_fs.h"

namespace vq::updater::testing {

namespace fs = std::filesystem;

using test::read_bytes;
using test::read_file;
using test::TempDir;
using test::write_file;

// Every entry below `root` (not following links): relative path -> kind,
// permission bits and content or link target.
using Manifest = std::map<std::string, std::string>;

// The root itself gets no entry, so a test that cares about its mode or kind must check that
// separately.
inline Manifest manifest_of(const fs::path& root) {
  Manifest manifest;
  std::error_code error;
  // A missing root gives an empty manifest, the same as an empty directory. The status is taken
  // without following a link, so a dangling link counts as present here.
  if (!fs::exists(fs::symlink_status(root, error))) return manifest;
  // The error_code forms keep the walk from throwing; at the first error it ends and the entries
  // gathered so far are returned.
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    struct stat st;
    // lstat describes a link rather than its target. An entry that cannot be examined is left out.
    if (::lstat(path.c_str(), &st) != 0) continue;
    // Keys relative to the root let trees in different places compare equal: /a/lib/x under /a and
    // /b/lib/x under /b both become lib/x.
    std::string relative = path.lexically_relative(root).string();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      manifest[relative] = std::string("dir ") + mode;
    } else if (S_ISLNK(st.st_mode)) {
      manifest[relative] = "link -> " + fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      manifest[relative] = std::string("file ") + mode + " " + read_file(path);
    } else {
      manifest[relative] = "special";
    }
  }
  return manifest;
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that is missing or cannot be read gives an empty list. The iterator's order is
  // unspecified, so the names are sorted to compare with a fixed list.
  for (auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline int run_shell(const std::string& command) {
  // The result is the status from std::system, not a plain exit code; compare it with 0 for
  // success.
  return std::system(command.c_str());
}

inline std::string shell_word(const fs::path& path) {
  std::string text = "'";
  // Nothing is special inside single quotes except the quote itself, so it is closed, escaped and
  // reopened: it's becomes 'it'\''s'.
  for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// `tar czf` (GNU tar) of `top`, a directory inside `parent`.
inline std::vector<std::uint8_t> gnu_tar_gz(const fs::path& parent, const std::string& top,
                                            const fs::path& scratch, const char* flags = "czf") {
  const fs::path out = scratch / "made-by-tar.bin";
  // With -C the entry names start at `top` and do not contain the parent's path. The output file
  // follows the flags directly, so a caller's own flags must end in f.
  std::string command = std::string("tar -C ") + shell_word(parent) + " -" + flags + " " +
                        shell_word(out) + " " + shell_word(top);
  EXPECT_EQ(run_shell(command), 0) << command;
  auto bytes = read_bytes(out);
  fs::remove(out);
  return bytes;
}

// Hand-made gzip-compressed tar archives, entry by entry.
class ArchiveBuilder {
 public:
  ArchiveBuilder& directory(const std::string& path, mode_t mode = 0755) {
    return add(path, AE_IFDIR, mode, "", nullptr, nullptr);
  }
  ArchiveBuilder& file(const std::string& path, const std::string& content, mode_t mode = 0644) {
    return add(path, AE_IFREG, mode, content, nullptr, nullptr);
  }
  ArchiveBuilder& symlink(const std::string& path, const std::string& target) {
    return add(path, AE_IFLNK, 0777, "", target.c_str(), nullptr);
  }
  ArchiveBuilder& hardlink(const std::string& path, const std::string& target) {
    // A hard link is a regular entry with a link target and no content, so its size is written as
    // 0.
    return add(path, AE_IFREG, 0644, "", nullptr, target.c_str());
  }
  ArchiveBuilder& special(const std::string& path, mode_t type) {
    return add(path, type, 0644, "", nullptr, nullptr);
  }

  // gzip + pax tar unless told otherwise.
  std::vector<std::uint8_t> build_bytes(bool gzip = true) const {
    std::vector<std::uint8_t> out;
    archive* writer = archive_write_new();
    if (gzip) archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // The address of `out` goes to append as its data pointer, so the vector must stay in place
    // until the writer is closed. Filter and format have to be chosen before this call.
    archive_write_open(writer, &out, nullptr, &ArchiveBuilder::append, nullptr);
    for (const Entry& e : entries_) {
      archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, e.path.c_str());
      archive_entry_set_filetype(entry, e.type);
      archive_entry_set_perm(entry, e.mode);
      archive_entry_set_mtime(entry, 1700000000, 0);
      if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
      if (!e.symlink.empty()) archive_entry_set_symlink(entry, e.symlink.c_str());
      if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
      // The header carries the size, so it must be set before the header is written and match the
      // data that follows.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
      EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
      if (!e.content.empty()) archive_write_data(writer, e.content.data(), e.content.size());
      archive_entry_free(entry);
    }
    // Closing writes the end of the archive and flushes the compressor through append; until then
    // `out` is incomplete.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
  }

 private:
  struct Entry {
    std::string path;
    mode_t type;
    mode_t mode;
    std::string content;
    std::string symlink;
    std::string hardlink;
  };

  ArchiveBuilder& add(const std::string& path, mode_t type, mode_t mode, const std::string& content,
                      const char* symlink, const char* hardlink) {
    // A null link becomes an empty string, which build_bytes takes to mean that the entry has no
    // such link.
    entries_.push_back(
        {path, type, mode, content, symlink ? symlink : "", hardlink ? hardlink : ""});
    return *this;
  }

  static la_ssize_t append(archive*, void* data, const void* buffer, size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(data);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + length);
    // Returning the full length tells libarchive that the whole block was taken.
    return static_cast<la_ssize_t>(length);
  }

  std::vector<Entry> entries_;
};

}  // namespace vq::updater::testing
