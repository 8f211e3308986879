/*
 * Checks how archive entry paths are split and how gzip-compressed tar data is unpacked into a
 * directory. Archives are packed from a tree in the scratch directory, or put together entry by
 * entry with ArchiveBuilder where the order, the mode or a hostile path matters. The bytes go
 * through extract_archive into a nested destination, and the result is read back as a Manifest
 * that pairs each relative path with its kind, mode and content. A second directory with one known
 * file stands apart from the destination, so that a write through a link or a parent component
 * leaves a trace.
 */
#include "updater/archive_extract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install_test_support.h"
#include "updater/archive_entry_path.h"

namespace vq::updater {
namespace {

using testing::ArchiveBuilder;
using testing::Manifest;
using testing::manifest_of;
using testing::names_in;
using testing::TempDir;
using testing::write_file;

struct PathCase {
  const char* path;
  // An empty list without `refused` is a success too: the entry is the top-level directory itself,
  // as with "X.app/".
  std::vector<std::string> components;  // empty with `refused` set: an error
  bool refused = false;
};

// The first component is dropped whatever its name. Empty and "." components after it vanish, so
// "velquin//lib/./a.so" gives lib and a.so. A ".." is refused even where the path would stay
// inside, as in "X.app/a/../b", and so are a leading slash and an empty path.
TEST(ArchiveEntryPath, DropsTheTopLevelDirectoryAndRefusesEscapes) {
  const PathCase cases[] = {
      {"X.app/Contents/MacOS/x", {"Contents", "MacOS", "x"}},
      {"X.app/", {}},
      {"X.app", {}},
      {"velquin//lib/./a.so", {"lib", "a.so"}},
      // A leading "." is the first component, so `tar -C dir .` archives work.
      {"./Contents/Info.plist", {"Contents", "Info.plist"}},
      {"./", {}},
      {"X.app/../../escape", {}, true},
      {"../X.app/x", {}, true},
      {"X.app/a/../b", {}, true},
      {"/etc/passwd", {}, true},
      {"//X.app/x", {}, true},
      {"", {}, true},
  };
  for (const PathCase& c : cases) {
    auto result = archive_entry_components(c.path);
    if (c.refused) {
      EXPECT_FALSE(result.ok()) << c.path;
    } else {
      // ASSERT and not EXPECT, because the next line dereferences the result, which holds a value
      // only on success.
      ASSERT_TRUE(result.ok()) << c.path << ": " << result.message();
      EXPECT_EQ(*result, c.components) << c.path;
    }
  }
}

// Unpacks into <scratch>/x/inner, so that anything written beside `inner`
// shows up in <scratch>/x.
class ArchiveExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(destination());
    // expect_nothing_outside() repeats this text and the mode 0644, so they have to change
    // together.
    write_file(outside() / "secret", "outside\n");
  }
  std::filesystem::path destination() const { return scratch_.path() / "x" / "inner"; }
  std::filesystem::path outside() const { return scratch_.path() / "outside"; }

  // The first check finds new names beside `inner`; the second finds files added to the outside
  // directory as well as a change to the text or mode of the secret.
  void expect_nothing_outside() {
    EXPECT_EQ(names_in(scratch_.path() / "x"), std::vector<std::string>{"inner"});
    EXPECT_EQ(manifest_of(outside()), (Manifest{{"secret", "file 0644 outside\n"}}));
  }

  TempDir scratch_;
};

// The source tree mixes modes, nested directories, an empty directory, a symbolic link and a hard
// link. The unpacked manifest must equal that of source/velquin, not of source, since the
// top-level name is dropped.
TEST_F(ArchiveExtractTest, GnuTarArchiveLandsWithoutItsTopLevelDirectory) {
  const auto source = scratch_.path() / "src";
  write_file(source / "velquin" / "velquin", "#!/bin/sh\necho new\n", 0755);
  write_file(source / "velquin" / "lib" / "data.txt", "data", 0640);
  write_file(source / "velquin" / "share" / "deep" / "er" / "f", "deep", 0600);
  std::filesystem::create_directories(source / "velquin" / "empty");
  std::filesystem::create_symlink("lib/data.txt", source / "velquin" / "link");
  ASSERT_EQ(::link((source / "velquin" / "lib" / "data.txt").c_str(),
                   (source / "velquin" / "hard").c_str()),
            0);
  ::chmod((source / "velquin" / "share").c_str(), 0750);

  // Packing comes after the links and the chmod, since the archive records the tree as it stands
  // at this moment.
  auto bytes = testing::gnu_tar_gz(source, "velquin", scratch_.path());
  ASSERT_TRUE(extract_archive(bytes, destination()).ok());

  EXPECT_EQ(manifest_of(destination()), manifest_of(source / "velquin"));
  struct stat a, b;
  // A manifest line shows kind, mode and text, which a separate copy would match as well. Equal
  // inode numbers prove that both names lead to one file.
  ASSERT_EQ(::stat((destination() / "hard").c_str(), &a), 0);
  ASSERT_EQ(::stat((destination() / "lib" / "data.txt").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino) << "a hard link stays a hard link";
  expect_nothing_outside();
}

// Packing "." makes "." the first component, so dropping it costs no real directory and `Contents`
// stays at the top of the destination.
TEST_F(ArchiveExtractTest, DotRootedArchiveLandsDirectly) {
  const auto source = scratch_.path() / "src";
  write_file(source / "Contents" / "Info.plist", "<plist/>");
  auto bytes = testing::gnu_tar_gz(source, ".", scratch_.path());
  ASSERT_TRUE(extract_archive(bytes, destination()).ok());
  EXPECT_EQ(manifest_of(destination()), manifest_of(source));
}

// Were 0555 set as soon as the entry for `ro` is read, an ordinary user could no longer create
// `ro/inside` in it. The set-user-ID bit of 04755 is dropped, which leaves 0755.
TEST_F(ArchiveExtractTest, ModesAreKeptWithoutSpecialBitsAndAppliedAfterFilling) {
  auto bytes = ArchiveBuilder()
                   .directory("X/", 0750)
                   .directory("X/ro/", 0555)
                   .file("X/ro/inside", "filled after its directory", 0444)
                   .file("X/suid", "x", 04755)
                   .build_bytes();
  ASSERT_TRUE(extract_archive(bytes, destination()).ok());
  EXPECT_EQ(manifest_of(destination()), (Manifest{
                                            {"ro", "dir 0555"},
                                            {"ro/inside", "file 0444 filled after its directory"},
                                            {"suid", "file 0755 x"},
                                        }));
  struct stat st;
  // The manifest has no line for the root itself, so its mode is read separately. The mask 07777
  // keeps the special bits in view, and one wrongly set would fail the comparison.
  ASSERT_EQ(::stat(destination().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u) << "the top-level entry's mode goes to the root";
}

// The file `l` arrives where a link to the secret already stands. Opening that name for writing
// would follow the link and overwrite the secret, so the link has to be removed first. `kept`
// shows that a link to an absolute target is itself allowed.
TEST_F(ArchiveExtractTest, LaterEntriesReplaceEarlierOnesWithoutFollowingLinks) {
  auto bytes = ArchiveBuilder()
                   .file("X/a", "first")
                   .file("X/a", "second")
                   .symlink("X/l", (outside() / "secret").string())
                   .file("X/l", "replaces the link, not its target")
                   .symlink("X/kept", "/etc")
                   .build_bytes();
  ASSERT_TRUE(extract_archive(bytes, destination()).ok());
  EXPECT_EQ(manifest_of(destination()), (Manifest{
                                            {"a", "file 0644 second"},
                                            {"l", "file 0644 replaces the link, not its target"},
                                            {"kept", "link -> /etc"},
                                        }));
  expect_nothing_outside();
}

struct HostileCase {
  const char* name;
  ArchiveBuilder archive;
  // Searched for as a substring, so a case may give the reason alone or name the link as well.
  const char* error;  // part of the expected text
};

TEST_F(ArchiveExtractTest, HostileEntriesAreRefusedAndNothingLandsOutside) {
  const std::string out = outside().string();
  // Joined as written, X/../../escape would be <scratch>/x/inner/X/../../escape, that is
  // <scratch>/x/escape. In the file and directory cases with a link, the link is acceptable by
  // itself and the entry after it is refused for passing through it. README fails because dropping
  // the first component leaves a file no name.
  const HostileCase cases[] = {
      {"parent component", ArchiveBuilder().file("X/../../escape", "x"), "outside the extraction"},
      {"parent in the middle", ArchiveBuilder().file("X/a/../../../escape", "x"), "outside"},
      {"absolute path", ArchiveBuilder().file(out + "/planted", "x"), "outside the extraction"},
      {"file through a planted link", ArchiveBuilder().symlink("X/l", out).file("X/l/planted", "x"),
       "through the symbolic link `l`"},
      {"file through a relative link",
       ArchiveBuilder().symlink("X/l", "../../../outside").file("X/l/planted", "x"),
       "through the symbolic link"},
      {"directory through a link", ArchiveBuilder().symlink("X/l", out).directory("X/l/sub/"),
       "through the symbolic link `l`"},
      {"deep file through a link",
       ArchiveBuilder().directory("X/d/").symlink("X/d/l", out).file("X/d/l/a/b", "x"),
       "through the symbolic link `d/l`"},
      {"directory over a link", ArchiveBuilder().symlink("X/l", out).directory("X/l/"),
       "through the symbolic link"},
      {"hard link to outside", ArchiveBuilder().hardlink("X/h", "X/../../outside/secret"),
       "outside the extraction"},
      {"absolute hard link", ArchiveBuilder().hardlink("X/h", out + "/secret"),
       "outside the extraction"},
      {"hard link through a link",
       ArchiveBuilder().symlink("X/l", out).hardlink("X/h", "X/l/secret"),
       "through the symbolic link"},
      {"fifo", ArchiveBuilder().special("X/fifo", AE_IFIFO), "devices, FIFOs and sockets"},
      {"device", ArchiveBuilder().special("X/null", AE_IFCHR), "devices, FIFOs and sockets"},
      {"file at the top level", ArchiveBuilder().file("README", "x"), "top-level directory"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = extract_archive(c.archive.build_bytes(), destination());
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find(c.error), std::string::npos) << status.message();
    expect_nothing_outside();
    // Entries ahead of the refused one may already be on disk, such as the planted link `l`, so
    // the next case starts from an empty destination.
    ASSERT_TRUE(remove_tree(destination()).ok());
    std::filesystem::create_directories(destination());
  }
}

TEST_F(ArchiveExtractTest, CorruptOrForeignBytesFail) {
  const auto source = scratch_.path() / "src";
  write_file(source / "X" / "big", std::string(200000, 'z') + "end");
  write_file(source / "plain", std::string(4096, 'q'));
  const auto good = testing::gnu_tar_gz(source, "X", scratch_.path());
  // With -k gzip keeps `plain` and writes plain.gz next to it. That gives a valid gzip stream
  // whose content is no tar archive.
  ASSERT_EQ(testing::run_shell("gzip -k " + testing::shell_word(source / "plain")), 0);
  const auto gzip_of_text = testing::read_bytes(source / "plain.gz");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* error;  // exact text, or nullptr for the archive reader's own
  };
  const Case cases[] = {
      {"plain tar", testing::gnu_tar_gz(source, "X", scratch_.path(), "cf"), "invalid gzip header"},
      {"not an archive", std::vector<std::uint8_t>(1000, 'a'), "invalid gzip header"},
      {"empty", {}, nullptr},
      {"cut in half", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
       nullptr},
      {"gzip of something else", gzip_of_text, nullptr},
  };
  // The destination is not emptied between these cases, because only the status is looked at and
  // not what was unpacked before the failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = extract_archive(c.bytes, destination());
    ASSERT_FALSE(status.ok());
    if (c.error != nullptr) {
      EXPECT_EQ(status.message(), c.error);
    } else {
      EXPECT_FALSE(status.message().empty());
    }
  }
}

}  // namespace
}  // namespace vq::updater
