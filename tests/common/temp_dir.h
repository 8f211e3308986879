#pragma once
// A fresh directory of the test's own under the system's temporary folder,
// removed with everything in it when the object goes, read-only folders
// included. The path is canonical, so it compares equal to what the program
// under test resolves.

#include <filesystem>
#include <string>
#include <string_view>

namespace vq::test {

class TempDir {
 public:
  // `prefix` names the folder (prefix-XXXXXX) so a leftover tells who made it.
  explicit TempDir(std::string_view prefix = "vq-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vq::test
