#pragma once
// What the package tests share: the files scripts/package made from this
// build (the CTest fixture `package_make` makes them first), programs run
// to their end, the application directory as `cmake --install` lays it out,
// and the page that updates an installed program and then reports which
// version runs.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"

namespace vq::test::package {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

// velquin-<version>-linux-x86_64.tar.gz in the fixture's output.
fs::path archive_path();
// velquin_<version>_amd64.deb in the fixture's output.
fs::path deb_path();

struct Outcome {
  std::optional<int> status;  // none: not started or not ended in time
  std::string out;
  std::string err;
};
Outcome run(const std::vector<std::string>& argv, const Env& env = {},
            std::chrono::seconds limit = std::chrono::seconds(120));

// A tree as tree_listing (release_support.h) gives it: path -> entry.
using Listing = std::map<std::string, std::string>;
// One line for each entry that `after` added, changed or lost against
// `before`, so that a failure names the entries and not their content.
std::string differences(const Listing& before, const Listing& after);
// The same listing with the programs' content left out: the packages strip
// what the programs do not need.
Listing without_program_content(Listing listing);

// `cmake --install` of this build into `prefix` as the packages are made
// (stripped); returns the application directory.
fs::path install_build(const fs::path& prefix);

// The page on http://localhost:3000 for the update tests: started by the
// older build (version kOldVersion), it checks, downloads and installs, and
// asks for a restart; started by any other version, it reports
// /report/new-version with that version.
inline constexpr const char kOldVersion[] = "0.1.0";
std::string update_page();

}  // namespace vq::test::package
