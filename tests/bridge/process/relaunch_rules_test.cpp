// What a relaunch starts: the starting executable's symbolic-link rule, the
// executable a bundle's Info.plist names (property lists made by the real
// plistutil), and how the new process is started.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/process/bundle_executable.h"
#include "bridge/process/relaunch.h"
#include "bridge/process/starting_executable.h"
#include "common/files.h"
#include "common/temp_dir.h"

namespace vq::bridge {
namespace {

namespace fs = std::filesystem;

// Checks the relaunch rules on real files in a temporary folder: resolving a starting path,
// choosing the executable and starting it. TempTree holds the folder and the file helpers;
// BundleFixture adds a bundle with two executables and writes its Info.plist through plistutil,
// which must therefore be installed. Path tests compare returned paths or exact messages. The
// start test runs a shell script that reports its surroundings to a log, read only after the child
// has been waited for. StartingExecutable and StartProgram are aliases of TempTree that give their
// tests separate suite names.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override { root_ = dir_.path(); }

  // Creates missing parent folders first, since opening the stream would otherwise fail silently.
  // The mode is then replaced by read, write and execute for the owner, because a newly written
  // file has no execute bit.
  static void touch_executable(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  static std::string read(const fs::path& path) { return test::read_file(path); }

  test::TempDir dir_{"vq-relaunch"};
  fs::path root_;
};

using StartingExecutable = TempTree;

// Equality with root_ also requires that the temporary folder's own path contains no symbolic
// link, as a link in any component is an error.
TEST_F(StartingExecutable, ACanonicalPathWithoutLinksIsTheValue) {
  touch_executable(root_ / "app" / "velquin");
  auto exe = process::starting_executable_from(root_ / "app" / "velquin");
  ASSERT_TRUE(exe.ok()) << exe.message();
  EXPECT_EQ(*exe, root_ / "app" / "velquin");
  // "." and ".." are resolved, not refused.
  auto dotted = process::starting_executable_from(root_ / "app" / "." / ".." / "app" / "velquin");
  ASSERT_TRUE(dotted.ok()) << dotted.message();
  EXPECT_EQ(*dotted, root_ / "app" / "velquin");
}

// The first row has the link in the middle of the path, the second at its end. The message gives
// the link's own path, so `linked-dir/bin/velquin` is reported with `linked-dir`, not with the
// target `real`.
TEST_F(StartingExecutable, ALinkAnywhereOnThePathIsAnErrorNamingIt) {
  touch_executable(root_ / "real" / "bin" / "velquin");
  fs::create_directory_symlink(root_ / "real", root_ / "linked-dir");
  fs::create_symlink(root_ / "real" / "bin" / "velquin", root_ / "real" / "bin" / "linked-exe");
  struct Case {
    fs::path reported;
    fs::path link;
  };
  const Case cases[] = {
      {root_ / "linked-dir" / "bin" / "velquin", root_ / "linked-dir"},
      {root_ / "real" / "bin" / "linked-exe", root_ / "real" / "bin" / "linked-exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported.string());
    auto exe = process::starting_executable_from(c.reported);
    ASSERT_FALSE(exe.ok());
    EXPECT_EQ(exe.message(), "the executable path " + c.reported.string() +
                                 " goes through the symbolic link " + c.link.string());
  }
}

// A missing file yields the system's text for error 2, while a relative path has its own message
// instead of a lookup error.
TEST_F(StartingExecutable, AMissingOrRelativePathIsAnError) {
  auto missing = process::starting_executable_from(root_ / "gone" / "velquin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  auto relative = process::starting_executable_from("bin/velquin");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.message(), "the executable path bin/velquin is not absolute");
}

TEST(StartingExecutableOfThisProcess, IsThisTestProgram) {
  // Bound by reference, because the address comparison below would fail against a copy.
  const auto& exe = process::starting_executable();
  ASSERT_TRUE(exe.ok()) << exe.message();
  EXPECT_EQ(*exe, fs::canonical("/proc/self/exe"));
  EXPECT_EQ(&process::starting_executable(), &exe);  // computed once
}

// A bundle X.app/Contents/{Info.plist, MacOS/old, MacOS/new}.
class BundleFixture : public TempTree {
 protected:
  // The base SetUp must run first: macos_ is built from root_, which is empty until then, and the
  // files would land under the working directory.
  void SetUp() override {
    TempTree::SetUp();
    macos_ = root_ / "Velquin.app" / "Contents" / "MacOS";
    touch_executable(macos_ / "old");
    touch_executable(macos_ / "new");
  }

  // The dictionary body as XML, converted by plistutil to `format`.
  void write_info_plist(const std::string& dict_body, const std::string& format) {
    const fs::path source = root_ / "source.plist";
    // The temporary stream is closed at the end of this statement, so the XML is fully written
    // before plistutil reads it.
    std::ofstream(source) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">"
                          << dict_body << "</plist>\n";
    const std::string command =
        "plistutil -i '" + source.string() + "' -o '" + info().string() + "' -f " + format;
    // A failed ASSERT leaves only this helper. The calling test carries on with whatever
    // Info.plist is there.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  fs::path info() const { return macos_.parent_path() / "Info.plist"; }

  fs::path macos_;
};

TEST_F(BundleFixture, TheBundleNamesTheExecutableInXmlOrBinaryPropertyLists) {
  // "bin" has to stay last, because the header check after the loop reads the file left by the
  // final round.
  for (const char* format : {"xml", "bin"}) {
    SCOPED_TRACE(format);
    write_info_plist(
        "<dict><key>CFBundleName</key><string>Velquin</string>"
        "<key>CFBundleExecutable</key><string>new</string></dict>",
        format);
    EXPECT_EQ(process::read_bundle_executable_name(info()), "new");
    // The running file is `old`, yet the answer is its sibling `new`: the name from the property
    // list is joined to the folder of the running executable.
    EXPECT_EQ(process::relaunch_executable(macos_ / "old"), macos_ / "new");
  }
  // The converter really wrote both kinds.
  EXPECT_EQ(read(info()).rfind("bplist00", 0), 0u);
}

// Every row must fall back to `old`. A name is taken as a plain file name within MacOS, so
// `../../x`, which would lead to `Velquin.app/x`, and `..`, which is Contents itself, are not
// followed.
TEST_F(BundleFixture, WithoutAUsableNameTheRunningExecutableIsStartedAgain) {
  struct Case {
    const char* name;
    std::string dict_body;  // empty: no Info.plist at all
  };
  const Case cases[] = {
      {"no Info.plist", ""},
      {"no such key", "<dict><key>CFBundleName</key><string>new</string></dict>"},
      {"not a text", "<dict><key>CFBundleExecutable</key><integer>5</integer></dict>"},
      {"not a dictionary", "<array><string>new</string></array>"},
      {"a path, not a name", "<dict><key>CFBundleExecutable</key><string>../../x</string></dict>"},
      {"a path into MacOS", "<dict><key>CFBundleExecutable</key><string>sub/new</string></dict>"},
      {"the folder itself", "<dict><key>CFBundleExecutable</key><string>..</string></dict>"},
      {"empty", "<dict><key>CFBundleExecutable</key><string></string></dict>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's file, so that the row without a property list really has none.
    // Removing a file that does not exist is no error.
    fs::remove(info());
    if (!c.dict_body.empty()) write_info_plist(c.dict_body, "bin");
    EXPECT_EQ(process::relaunch_executable(macos_ / "old"), macos_ / "old");
  }
  // Text that is no property list at all.
  std::ofstream(info()) << "CFBundleExecutable = new\n";
  // Unreadable content gives no name rather than an exception, and the relaunch then falls back as
  // in the rows above.
  EXPECT_EQ(process::read_bundle_executable_name(info()), std::nullopt);
  EXPECT_EQ(process::relaunch_executable(macos_ / "old"), macos_ / "old");
}

// The property list is valid and names `new`, so the unchanged results come from where the
// executable lies, not from an unusable name.
TEST_F(BundleFixture, OnlyTheBundleLayoutIsLookedAt) {
  write_info_plist("<dict><key>CFBundleExecutable</key><string>new</string></dict>", "xml");
  // MacOS must sit in Contents.
  const fs::path other = root_ / "Velquin.app" / "Other" / "MacOS";
  touch_executable(other / "old");
  // The copy has the same position relative to its MacOS folder as in a real bundle, so a rule
  // that checked only the folder name MacOS would find it.
  fs::copy_file(info(), other.parent_path() / "Info.plist");
  EXPECT_EQ(process::relaunch_executable(other / "old"), other / "old");
  // An executable directly in Contents is not in a bundle's MacOS folder.
  touch_executable(macos_.parent_path() / "old");
  EXPECT_EQ(process::relaunch_executable(macos_.parent_path() / "old"),
            macos_.parent_path() / "old");
  // A Linux application directory.
  touch_executable(root_ / "lib" / "velquin" / "velquin");
  EXPECT_EQ(process::relaunch_executable(root_ / "lib" / "velquin" / "velquin"),
            root_ / "lib" / "velquin" / "velquin");
}

using StartProgram = TempTree;

// The child must inherit environment, working directory and standard output, but not other open
// descriptors. The script reports each of these as one line of the log.
TEST_F(StartProgram, AnOrdinaryChildWithTheArgumentsAfterTheFirst) {
  const fs::path log = root_ / "log";
  const fs::path script = root_ / "program";
  // The standard output link is read before the group is redirected to the log, which would change
  // it. `$$` stays the main shell's number inside `$(...)`, so the link is not that of the
  // substitution's pipe. printf repeats its format for each argument, which makes an empty one
  // visible as a bare `arg=`.
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=$(readlink /proc/$$/fd/1)\n"
                           "{ echo \"argv0=$0\"; printf 'arg=%s\\n' \"$@\"; echo \"cwd=$(pwd)\";"
                           " echo \"mark=$VQ_RELAUNCH_MARK\";"
                           " echo \"stdout=$out\";"
                           " if [ -e /proc/$$/fd/$VQ_WATCHED_FD ]; then echo leaked=yes;"
                           " else echo leaked=no; fi; } > '"
                        << log.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  // Opened without O_CLOEXEC, so a plain fork and exec would hand it to the child. The script
  // looks for this number under its own /proc entry and must report `leaked=no`.
  const int ours = open("/dev/null", O_RDONLY);
  setenv("VQ_RELAUNCH_MARK", "inherited", 1);
  setenv("VQ_WATCHED_FD", std::to_string(ours).c_str(), 1);
  // The first argument is the old program name and is dropped. The other three arrive in order,
  // with `a b` unsplit and the empty one kept.
  auto pid = process::start_program(script, {"/old/program-name", "a b", "", "--flag"});
  // Undone before the first ASSERT, which could leave the test early with the variables still set
  // for later tests. The child already has its own copy.
  unsetenv("VQ_RELAUNCH_MARK");
  unsetenv("VQ_WATCHED_FD");
  close(ours);
  ASSERT_TRUE(pid.ok()) << pid.message();
  int status = 0;
  // Waiting also guarantees that the script has finished writing the log before it is compared.
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);  // our own child
  EXPECT_EQ(status, 0);

  char our_stdout[4096] = {};
  // readlink adds no terminating zero, so the buffer starts zeroed and its last byte is held back.
  ASSERT_GT(readlink("/proc/self/fd/1", our_stdout, sizeof our_stdout - 1), 0);
  const std::string expected = "argv0=" + script.string() +
                               "\narg=a b\narg=\narg=--flag\n"
                               "cwd=" +
                               fs::current_path().string() +
                               "\nmark=inherited\n"
                               "stdout=" +
                               our_stdout + "\nleaked=no\n";
  EXPECT_EQ(read(log), expected);
}

// The failure to execute must come back as an error from the call itself, not as the pid of a
// child that ends at once.
TEST_F(StartProgram, AProgramThatCannotBeStartedIsAnError) {
  auto pid = process::start_program(root_ / "missing", {"x"});
  ASSERT_FALSE(pid.ok());
  EXPECT_EQ(pid.message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vq::bridge
