// Fuzzes the update-archive extraction: arbitrary bytes are unpacked into a
// fresh directory <base>/x/inner, and afterwards nothing may exist beside it:
// <base> holds only x, and x only inner, whatever links, "..", absolute paths
// or hard links the input carries.
//
// Input layout: byte 0 picks the mode. Odd: the rest is a tar stream that the
// harness gzip-compresses first, so mutations reach the tar entries instead
// of breaking the compression. Even: the rest is used as it is.

#include "updater/archive_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/install_fs.h"

namespace {

namespace fs = std::filesystem;

// Never destroyed, so that the exit handler that removes it can still use it.
const fs::path& base_dir() {
  static const fs::path* base = [] {
    std::string pattern = (fs::temp_directory_path() / "vq-fuzz-extract-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* path = new fs::path(pattern);
    std::atexit([] { (void)vq::updater::remove_tree(base_dir()); });
    return path;
  }();
  return *base;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

la_ssize_t append(archive*, void* out, const void* buffer, size_t length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
  const auto* begin = static_cast<const std::uint8_t*>(buffer);
  bytes->insert(bytes->end(), begin, begin + length);
  return static_cast<la_ssize_t>(length);
}

std::vector<std::uint8_t> gzip(const std::uint8_t* data, size_t size) {
  std::vector<std::uint8_t> out;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_raw(writer);
  archive_write_open(writer, &out, nullptr, append, nullptr);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(writer, entry);
  if (size > 0) archive_write_data(writer, data, size);
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fs::path& base = base_dir();
  const fs::path x = base / "x";
  const fs::path inner = x / "inner";
  std::error_code error;
  fs::create_directories(inner, error);
  if (error) std::abort();

  std::vector<std::uint8_t> bytes;
  if (data[0] & 1) {
    bytes = gzip(data + 1, size - 1);
  } else {
    bytes.assign(data + 1, data + size);
  }
  (void)vq::updater::extract_archive(bytes, inner);

  const auto beside = names_in(x);
  const auto at_base = names_in(base);
  if (beside.size() != 1 || beside[0] != "inner" || at_base.size() != 1 || at_base[0] != "x") {
    std::fprintf(stderr, "extraction wrote outside its directory\n");
    std::abort();
  }
  if (!vq::updater::remove_tree(x).ok()) std::abort();
  return 0;
}
