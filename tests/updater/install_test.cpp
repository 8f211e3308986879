/*
 * Runs install_update on real directory trees in a scratch directory and judges the outcome by
 * comparing manifests taken before and after. The fixture builds an installed application, an
 * empty temporary directory and a newer tree that is packed on demand. Its environment runs
 * main-thread tasks inline and answers a privileged request with an error while counting it. A
 * test changes the trees, the archive or that environment, installs, and then checks the install
 * path and its neighbours. The last tests plant leftover working directories and check which of
 * them are cleaned or restored.
 */
#include "updater/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "install_test_support.h"
#include "updater/install_work_dir.h"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveBuilder;
using testing::Manifest;
using testing::manifest_of;
using testing::names_in;
using testing::TempDir;
using testing::write_file;

// Both the installed and the new tree need this exact content: install_update refuses a directory
// whose marker is absent or holds other text.
const std::string kMarker = std::string(kAppDirMarkerContent) + "\n";

// Whether any regular file below `root` holds `needle`.
bool any_file_contains(const fs::path& root, const std::string& needle) {
  // For a regular file the description is the mode followed by the whole content, so a substring
  // search covers the content. File names are the keys of the map and are not searched.
  for (const auto& [path, description] : manifest_of(root)) {
    if (description.find(needle) != std::string::npos) return true;
  }
  return false;
}

// An installed application directory <scratch>/apps/velquin, a private
// system temporary directory, and the new version as a tree and an archive.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(install_path() / std::string(kAppDirMarkerName), kMarker);
    // OLD-ONLY stands in both old payload files and in no new one, so finding it later anywhere in
    // the scratch directory means that old content survived.
    write_file(install_path() / "velquin", "#!/bin/sh\necho old OLD-ONLY\n", 0755);
    write_file(install_path() / "lib" / "old.txt", "OLD-ONLY data");
    fs::create_directories(temp());
    // Taken once the old tree is complete and before a test acts on it; expect_untouched compares
    // against this state.
    old_manifest_ = manifest_of(install_path());

    write_file(new_source() / std::string(kAppDirMarkerName), kMarker);
    write_file(new_source() / "velquin", "#!/bin/sh\necho new\n", 0755);
    // Mode 0600 and the symbolic link below differ from plain 0644 files, so comparing manifests
    // also shows whether modes and link targets survive packing and unpacking.
    write_file(new_source() / "lib" / "new.txt", "new data", 0600);
    fs::create_symlink("lib/new.txt", new_source() / "current");

    environment_.layout = AppLayout::kDirectory;
    environment_.system_temp = temp();
    environment_.run_on_main_thread = [](const std::function<vq::base::Status()>& task) {
      return task();
    };
    // The count tells a failure inside the ordinary path from one that fell through to the
    // privileged runner, which must stay unused while the directory is writable.
    environment_.privileged_runner = [this](const PrivilegedReplacement&) {
      ++privileged_calls_;
      return vq::base::Status(vq::base::make_error("no privileges here"));
    };
  }

  fs::path apps() const { return scratch_ / "apps"; }
  fs::path install_path() const { return apps() / "velquin"; }
  fs::path temp() const { return scratch_ / "tmp"; }
  fs::path new_source() const { return scratch_ / "release" / "velquin"; }
  std::vector<std::uint8_t> new_archive() {
    return testing::gnu_tar_gz(new_source().parent_path(), "velquin", scratch_.path());
  }

  // After a failure: the old application as it was, nothing left anywhere.
  void expect_untouched() {
    // The listing of apps() also catches a working directory left beside the install path. It
    // expects "velquin" alone, so a test that puts something else there cannot use this helper.
    EXPECT_EQ(manifest_of(install_path()), old_manifest_);
    EXPECT_EQ(names_in(apps()), std::vector<std::string>{"velquin"});
    EXPECT_TRUE(names_in(temp()).empty());
    EXPECT_EQ(privileged_calls_, 0);
  }

  void expect_clean_replacement() {
    const auto archive = new_archive();
    // Both readings and st_mtime are whole seconds, hence the inclusive bounds below: an
    // installation that starts and ends in second 100 must leave exactly 100 on the directory.
    const std::time_t before = std::time(nullptr);
    auto status = install_update(archive, install_path(), environment_);
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(status.ok()) << status.message();

    EXPECT_EQ(manifest_of(install_path()), manifest_of(new_source()));
    EXPECT_EQ(names_in(apps()), std::vector<std::string>{"velquin"});
    EXPECT_TRUE(names_in(temp()).empty());
    // The search starts at the scratch root, so it covers the temporary directory and backups as
    // well as the install path.
    EXPECT_FALSE(any_file_contains(scratch_.path(), "OLD-ONLY")) << "the old version survived";
    EXPECT_EQ(privileged_calls_, 0);
    struct stat st;
    ASSERT_EQ(::stat(install_path().c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before);
    EXPECT_LE(st.st_mtime, after);
  }

  TempDir scratch_;
  Manifest old_manifest_;
  InstallEnvironment environment_;
  int privileged_calls_ = 0;
};

TEST_F(InstallTest, ReplacesTheApplicationAndLeavesNoTraceOfTheOld) {
  expect_clean_replacement();
}

TEST_F(InstallTest, MoveAsideAndInWhereNoExchangeExists) {
  // With the exchange turned off, the old directory has to be moved away before the new one moves
  // in. The result must meet the same checks as in the test above.
  environment_.try_exchange = false;
  expect_clean_replacement();
}

TEST_F(InstallTest, KeepsTheInstalledModeUnlessTheArchiveGivesOne) {
  ::chmod(install_path().c_str(), 0751);
  // The archive has no entry for velquin/ itself, only a file below it, so it says nothing about
  // the top directory's mode and the installed 0751 must carry over.
  auto without_top_entry =
      ArchiveBuilder().file("velquin/" + std::string(kAppDirMarkerName), kMarker).build_bytes();
  ASSERT_TRUE(install_update(without_top_entry, install_path(), environment_).ok());
  struct stat st;
  ASSERT_EQ(::stat(install_path().c_str(), &st), 0);
  // The mask drops the file type bits: a directory's 040751 becomes 0751.
  EXPECT_EQ(st.st_mode & 07777, 0751u);

  // The directory still has mode 0751 from the first installation, so 0705 can only come from this
  // archive's own top entry.
  auto with_top_entry = ArchiveBuilder()
                            .directory("velquin/", 0705)
                            .file("velquin/" + std::string(kAppDirMarkerName), kMarker)
                            .build_bytes();
  ASSERT_TRUE(install_update(with_top_entry, install_path(), environment_).ok());
  ASSERT_EQ(::stat(install_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0705u);
}

TEST_F(InstallTest, BundleKeepsTheInstallPathsName) {
  // The archive's top directory has another name than the installed bundle. Its contents must land
  // under Velquin.app, while names further down, such as MacOS/renamed, stay as packed.
  const fs::path bundle = apps() / "Velquin.app";
  write_file(bundle / "Contents" / "Info.plist", "<plist>old</plist>");
  write_file(bundle / "Contents" / "MacOS" / "velquin", "old", 0755);
  auto archive = ArchiveBuilder()
                     .directory("Renamed.app/")
                     .file("Renamed.app/Contents/Info.plist", "<plist>new</plist>")
                     .file("Renamed.app/Contents/MacOS/renamed", "new", 0755)
                     .build_bytes();
  environment_.layout = AppLayout::kBundle;
  auto status = install_update(archive, bundle, environment_);
  ASSERT_TRUE(status.ok()) << status.message();
  // Equality of the whole map also proves that the old MacOS/velquin is gone. Contents and MacOS
  // have no entries in the archive, yet must appear with mode 0755.
  EXPECT_EQ(manifest_of(bundle), (Manifest{
                                     {"Contents", "dir 0755"},
                                     {"Contents/Info.plist", "file 0644 <plist>new</plist>"},
                                     {"Contents/MacOS", "dir 0755"},
                                     {"Contents/MacOS/renamed", "file 0755 new"},
                                 }));
  // The order is by byte value, so the capital V sorts before the small one. The fixture's own
  // application must still stand beside the bundle.
  EXPECT_EQ(names_in(apps()), (std::vector<std::string>{"Velquin.app", "velquin"}));
}

TEST_F(InstallTest, FailuresHappenBeforeTheOldApplicationIsTouched) {
  const auto good = new_archive();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> archive;
    std::string error;  // exact text, or empty for the archive reader's own text
  };
  // The first case keeps the good archive's size and spoils only the bytes; the second loses the
  // last 40 bytes, among them the 8-byte gzip trailer. In the third, a valid marker comes before
  // the bad entry, so the refusal must also hold after part of the archive has been accepted:
  // velquin/.. is the extraction directory and one more .. leaves it.
  const Case cases[] = {
      {"not gzip", std::vector<std::uint8_t>(good.size(), 'x'), "invalid gzip header"},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() - 40), ""},
      {"escaping entry",
       ArchiveBuilder()
           .file("velquin/" + std::string(kAppDirMarkerName), kMarker)
           .file("velquin/../../escape", "x")
           .build_bytes(),
       "refusing to unpack `velquin/../../escape`: it would land outside the extraction "
       "directory"},
      {"no application inside", ArchiveBuilder().file("velquin/velquin", "x").build_bytes(),
       "The update archive does not hold an application directory (.velquin-app-dir is missing)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = install_update(c.archive, install_path(), environment_);
    ASSERT_FALSE(status.ok());
    if (c.error.empty()) {
      EXPECT_FALSE(status.message().empty());
    } else {
      EXPECT_EQ(status.message(), c.error);
    }
    // The cases share one fixture, so checking after each of them pins a leftover on the case that
    // made it.
    expect_untouched();
    EXPECT_FALSE(fs::exists(scratch_ / "escape"));
  }
}

TEST_F(InstallTest, RefusesToReplaceWhatIsNotOurApplicationDirectory) {
  const fs::path shared_bin = scratch_ / "usr-local-bin";
  // A program of the right name is not enough: without the marker, this directory and the other
  // tool in it must stay.
  write_file(shared_bin / "velquin", "a program");
  write_file(shared_bin / "other-tool", "someone else's");
  const fs::path wrong_marker = scratch_ / "wrong-marker";
  write_file(wrong_marker / std::string(kAppDirMarkerName), "app.someone.else\n");
  const fs::path linked_marker = scratch_ / "linked-marker";
  fs::create_directories(linked_marker);
  // Reading through this link yields the correct marker text, so the refusal shows that the marker
  // must be a regular file itself.
  fs::create_symlink(install_path() / std::string(kAppDirMarkerName),
                     linked_marker / std::string(kAppDirMarkerName));
  const fs::path linked_dir = scratch_ / "linked-dir";
  // The link leads to a genuine application directory; the install path must be a directory
  // itself, not a link to one.
  fs::create_directory_symlink(install_path(), linked_dir);

  struct Case {
    fs::path path;
    AppLayout layout;
    const char* missing;
  };
  // The fifth case is the real application asked for under the wrong layout, so the layout alone
  // decides which file is looked for. The last path does not exist: its manifest is empty before
  // and must be empty after, so nothing may be created there.
  const Case cases[] = {
      {shared_bin, AppLayout::kDirectory, ".velquin-app-dir"},
      {wrong_marker, AppLayout::kDirectory, ".velquin-app-dir"},
      {linked_marker, AppLayout::kDirectory, ".velquin-app-dir"},
      {linked_dir, AppLayout::kDirectory, ".velquin-app-dir"},
      {install_path(), AppLayout::kBundle, "Contents/Info.plist"},
      {scratch_ / "missing", AppLayout::kDirectory, ".velquin-app-dir"},
  };
  const auto archive = new_archive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const Manifest before = manifest_of(c.path);
    environment_.layout = c.layout;
    auto status = install_update(archive, c.path, environment_);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "Refusing to replace " + c.path.string() +
                                    ": it is not an application directory of this program (" +
                                    c.missing + " is missing)");
    EXPECT_EQ(manifest_of(c.path), before);
  }
  // A manifest does not describe its root, so it would look the same if the link had been replaced
  // by a real directory. This check tells the two apart.
  EXPECT_TRUE(fs::is_symlink(linked_dir));
  expect_untouched();
}

TEST_F(InstallTest, WorksWhenTheTemporaryDirectoryIsOnAnotherFileSystem) {
  // /dev/shm is a tmpfs where there is one; the installation must then work
  // beside the install path, or the final rename could not be atomic.
  struct stat shm, here;
  // The test means something only if the two device numbers differ and the second file system is
  // writable; otherwise it is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(apps().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable second file system at /dev/shm";
  }
  std::string pattern = "/dev/shm/vq-install-test-XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so the path may be copied from
  // the string only after this call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path other_temp = pattern;
  environment_.system_temp = other_temp;
  auto status = install_update(new_archive(), install_path(), environment_);
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(manifest_of(install_path()), manifest_of(new_source()));
  EXPECT_TRUE(names_in(other_temp).empty());
  EXPECT_EQ(names_in(apps()), std::vector<std::string>{"velquin"});
  (void)remove_tree(other_temp);
}

// The platform is passed in as data, so both layouts can be checked on whatever system runs the
// test.
TEST(InstallLayout, BundlesOnMacosDirectoriesElsewhere) {
  EXPECT_EQ(app_layout_for(base::macos_x86_64_platform()), AppLayout::kBundle);
  EXPECT_EQ(app_layout_for(base::PlatformFacts{"linux", "x86_64", std::nullopt}),
            AppLayout::kDirectory);
}

TEST(InstallWorkBase, TemporaryDirectoryOnlyOnTheSameFileSystem) {
  // The arguments are device numbers: 5 and 5 are one file system, so a rename from the temporary
  // directory works; 5 and 6 are two, and a rename cannot cross them.
  EXPECT_EQ(choose_work_base(5, 5), WorkBase::kSystemTemp);
  EXPECT_EQ(choose_work_base(5, 6), WorkBase::kInstallParent);
}

TEST_F(InstallTest, LeftoversOfKilledInstallationsAreCleanedAndNeverBlock) {
  // A killed installation leaves its unlocked working directory behind.
  const fs::path stale = temp() / (std::string(kWorkDirPrefix) + "abc123");
  // The file goes in before the directory loses its write permission. For an ordinary user, the
  // cleaning must then restore that permission before it can delete the file.
  write_file(stale / "new" / "half", "half-unpacked");
  ::chmod((stale / "new").c_str(), 0500);
  // One still in use by a running installation must stay.
  auto busy = WorkDir::create(temp());
  // The object lives to the end of the test, so its directory counts as in use while
  // install_update cleans.
  ASSERT_TRUE(busy.ok());
  // Someone else's look-alike is not ours to judge.
  const fs::path foreign = temp() / (std::string(kWorkDirPrefix) + "zzz999");
  fs::create_directories(foreign);
  // Only root may give a directory away, so an ordinary user must see -1 here. The directory then
  // still belongs to that user, which is why the check at the end applies to root alone.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), geteuid() == 0 ? 0 : -1);

  auto status = install_update(new_archive(), install_path(), environment_);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(busy->path()));
  if (geteuid() == 0) {
    EXPECT_TRUE(fs::exists(foreign));
  }
}

TEST_F(InstallTest, AKilledMoveAsideIsUndoneByTheNextCleaning) {
  // Killed between moving the old application aside and moving the new one
  // in: the install path is missing and the backup holds the only copy.
  const fs::path stale = temp() / (std::string(kWorkDirPrefix) + "def456");
  fs::create_directories(stale);
  // The recorded path tells the cleaning where the backup belongs; the working directory's own
  // name does not.
  write_file(stale / kTargetFileName, install_path().string());
  fs::rename(install_path(), stale / kBackupName);
  ASSERT_FALSE(fs::exists(install_path()));

  // Called directly, without an installation, so the restored tree can come only from the backup.
  remove_stale_work_dirs(temp());
  EXPECT_EQ(manifest_of(install_path()), old_manifest_);
  EXPECT_FALSE(fs::exists(stale));

  // With the install path present, a backup is only an outdated copy.
  fs::create_directories(stale / kBackupName);
  write_file(stale / kTargetFileName, install_path().string());
  // Were this backup restored over the present application, the manifest would gain an entry named
  // "stale" and the comparison below would fail.
  write_file(stale / kBackupName / "stale", "outdated");
  remove_stale_work_dirs(temp());
  EXPECT_EQ(manifest_of(install_path()), old_manifest_);
  EXPECT_FALSE(fs::exists(stale));
}

}  // namespace
}  // namespace vq::updater
