/*
 * Creates a uniquely named directory and removes its whole tree on destruction; if creation fails,
 * the path stays empty and the destructor does nothing.
 */
#include "common/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace vq::test {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  // Tests make folders read-only to provoke failures; open them again so
  // everything below can go.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Widened before the iterator moves on, because the next increment opens this directory.
    // is_directory follows links, so links are excluded to leave their targets' permissions alone.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

}  // namespace vq::test
