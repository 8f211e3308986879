// The Debian package as scripts/package makes it, without installing it:
// its fields, what it holds compared with what the install rules install,
// and what lintian says.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "package/package_support.h"
#include "updater/install_app_dir.h"
#include "updater/service/release_support.h"

namespace vq::test::package {
namespace {

using updater::testing::TempDir;
using updater::testing::tree_listing;

// Reads one control field through dpkg-deb, without trailing newlines. If the output is empty or
// only newlines, find_last_not_of gives npos, npos + 1 wraps to 0, and the result is the empty
// string.
std::string field(const std::string& name) {
  const Outcome got = run({"dpkg-deb", "--field", deb_path().string(), name});
  EXPECT_EQ(got.status, 0) << got.err;
  return got.out.substr(0, got.out.find_last_not_of('\n') + 1);
}

// The packages named in a Depends field, without versions.
std::set<std::string> package_names(const std::string& depends) {
  std::set<std::string> names;
  std::istringstream in(depends);
  for (std::string item; std::getline(in, item, ',');) {
    const auto start = item.find_first_not_of(' ');
    // For " libc6 (>= 2.34)" start is 1 and the next space is at 6, so 5 characters, "libc6", are
    // kept. Without a version the search gives npos and substr stops at the end of the item.
    names.insert(item.substr(start, item.find_first_of(" (", start) - start));
  }
  return names;
}

// Unpacks the package once for the whole suite; the tests only read the shared tree. The outcome
// of the extraction is stored rather than asserted there, so that SetUp can fail each test with
// dpkg-deb's own error text.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    const Outcome extracted =
        run({"dpkg-deb", "--extract", deb_path().string(), (root() / "").string()});
    extract_status_ = extracted.status;
    extract_text_ = extracted.err;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(deb_path())) << deb_path() << " was not made";
    ASSERT_EQ(extract_status_, 0) << extract_text_;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite, since it dereferences scratch_.
  static fs::path root() { return *scratch_ / "root"; }

  static inline TempDir* scratch_ = nullptr;
  // Stays empty until the extraction has run, and an empty optional does not equal 0, so SetUp
  // cannot mistake "not run" for success.
  static inline std::optional<int> extract_status_;
  static inline std::string extract_text_;
};

TEST_F(DebianPackage, ItsFieldsNameThisBuild) {
  EXPECT_EQ(field("Package"), "velquin");
  EXPECT_EQ(field("Version"), VQ_PROJECT_VERSION);
  EXPECT_EQ(field("Architecture"), "amd64");
  EXPECT_NE(field("Maintainer"), "");
}

TEST_F(DebianPackage, ItDependsOnThePackageOfEveryLibraryItsProgramsLoad) {
  const std::set<std::string> depends = package_names(field("Depends"));
  // Run by the program rather than linked: the browser for signing in.
  EXPECT_TRUE(depends.count("xdg-utils"));
  std::set<std::string> needed;
  for (const char* file : {"velquin", "velquin-engine.so"}) {
    const Outcome dynamic = run({"readelf", "-d", (root() / "opt" / "velquin" / file).string()});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    std::istringstream in(dynamic.out);
    for (std::string line; std::getline(in, line);) {
      const auto open = line.find("(NEEDED)");
      if (open == std::string::npos) continue;
      // readelf prints such a line as "(NEEDED) Shared library: [libc.so.6]"; the text between the
      // brackets is the library name.
      const auto from = line.find('[') + 1;
      needed.insert(line.substr(from, line.find(']') - from));
    }
  }
  // Guards the loop below, which would pass without checking anything if no names had been picked
  // out of readelf's output.
  ASSERT_TRUE(needed.count("libwebkit2gtk-4.1.so.0")) << "the engine links no WebKit?";
  for (const auto& library : needed) {
    // Looks the library up in the package database of the machine running the test, so the
    // libraries must be installed there from packages. The leading * accepts both /lib and
    // /usr/lib.
    const Outcome owner = run({"dpkg-query", "--search", "*/x86_64-linux-gnu/" + library});
    ASSERT_EQ(owner.status, 0) << library << ": " << owner.err;
    // An answer such as "libc6:amd64: /usr/lib/..." is cut at the first colon, giving "libc6"; a
    // comma ends the first name when several packages share the path.
    const std::string package = owner.out.substr(0, owner.out.find_first_of(":,"));
    EXPECT_TRUE(depends.count(package)) << library << " comes from " << package
                                        << ", which Depends does not name: " << field("Depends");
  }
}

TEST_F(DebianPackage, ItHoldsWhatTheInstallRulesInstallWithTheApplicationDirectoryInOpt) {
  TempDir scratch;
  const fs::path prefix = scratch / "prefix";
  const fs::path app = install_build(prefix);
  EXPECT_EQ(differences(without_program_content(tree_listing(app)),
                        without_program_content(tree_listing(root() / "opt" / "velquin"))),
            "");
  EXPECT_TRUE(
      updater::is_app_directory(root() / "opt" / "velquin", updater::AppLayout::kDirectory));

  // The link's target is absolute, so following it would leave the extracted tree for the
  // machine's own /opt. The test therefore reads the link itself.
  const fs::path link = root() / "usr" / "bin" / "velquin";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "/opt/velquin/velquin");
  const fs::path entry = root() / "usr" / "share" / "applications" / "velquin.desktop";
  const Outcome validate = run({"desktop-file-validate", entry.string()});
  EXPECT_EQ(validate.status, 0);
  EXPECT_EQ(validate.out + validate.err, "");
  // The newlines on both sides require the exact whole line, not a longer one that contains it.
  EXPECT_NE(read_file(entry).find("\nExec=/opt/velquin/velquin %u\n"), std::string::npos)
      << read_file(entry);
  EXPECT_NE(read_file(entry).find("\nMimeType=x-scheme-handler/velquin;\n"), std::string::npos);

  // Everything else the rules install comes along under /usr (manual pages
  // compressed), whatever it is.
  for (const auto& [path, kind] : tree_listing(prefix)) {
    // The application directory, the link and the desktop entry have been checked above, at their
    // packaged places. Directories are skipped because only the files in them matter here.
    if (path.rfind("lib/velquin", 0) == 0 || kind.rfind("dir", 0) == 0 || path == "bin/velquin" ||
        path == "share/applications/velquin.desktop") {
      continue;
    }
    const fs::path packaged = root() / "usr" / path;
    EXPECT_TRUE(fs::exists(packaged) || fs::exists(packaged.string() + ".gz")) << path;
  }
  EXPECT_TRUE(fs::exists(root() / "usr" / "share" / "doc" / "velquin" / "copyright"));
}

TEST_F(DebianPackage, LintianSaysOnlyWhatTheReadmeExplains) {
  // The package's own overrides carry their reasons. What is left are two
  // notes on build flags, explained in the README.
  const std::set<std::string> explained = {"I: velquin: hardening-no-bindnow",
                                           "I: velquin: hardening-no-fortify-functions"};
  const Outcome lintian = run({"lintian", "--pedantic", "--display-info", deb_path().string()}, {},
                              std::chrono::seconds(300));
  std::set<std::string> said;
  std::istringstream lines(lintian.out + lintian.err);
  for (std::string line; std::getline(lines, line);) {
    if (line == "running with root privileges is not recommended!") continue;
    // Lintian puts the file concerned in brackets after the tag. Cutting there turns "I: velquin:
    // hardening-no-bindnow [opt/velquin/velquin]" into the bare tag, and the set merges repeats
    // for several files.
    said.insert(line.substr(0, line.find(" [")));
  }
  EXPECT_EQ(lintian.status, 0);
  // Equality works both ways: a new tag fails the test, and so does an explained one that lintian
  // no longer reports, which keeps the list from going stale.
  EXPECT_EQ(said, explained);
}

}  // namespace
}  // namespace vq::test::package
