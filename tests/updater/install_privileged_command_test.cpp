/*
 * Checks the shell command that replaces an application with administrator rights, both as text
 * and by running it. The text tests pin the quoting, the order of the steps and the AppleScript
 * statement around the command. The others build small trees in a temporary directory, pass the
 * command to /bin/sh and compare what is on disk afterwards. The AppleScript form is never
 * executed: it is decoded again and must give back the same command that the shell then runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install_test_support.h"
#include "updater/install_process.h"
#include "updater/privileged_command.h"

namespace vq::updater {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Names that a shell or AppleScript would take apart if quoting were wrong.
const std::vector<std::string> kHostileNames = {
    "plain",
    "with space",
    "it's",
    "say \"hi\"",
    "back\\slash",
    "$(touch INJECTED)",
    "`touch INJECTED`",
    "line\nbreak",
    "'; touch INJECTED; '",
    "\\\"'$HOME*?[a]{b,c}~!#&|;<>",
};

TEST(ShellQuote, WrapsInSingleQuotesAndEscapesOnlyThem) {
  EXPECT_EQ(shell_quote("/Applications/X.app"), "'/Applications/X.app'");
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string reopened: it's becomes 'it', \' and 's'.
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("$(x) `y` \"z\" \\ \n"), "'$(x) `y` \"z\" \\ \n'");
  EXPECT_EQ(shell_quote(""), "''");
}

// The new tree is first moved into a staging directory beside the install path, the step that may
// have to copy between file systems. Only after sync does the old application move aside, so the
// two moves of the swap stay within one directory tree. If the second fails, the old application
// is moved back, and the staging directory is deleted only if that worked, since it would
// otherwise hold the only copy.
TEST(PrivilegedCommand, StagesBesideTheInstallPathThenSwaps) {
  EXPECT_EQ(privileged_shell_command("/Applications/X.app", "/tmp/.velquin-update-abc123/new"),
            "s=$(mktemp -d '/Applications/.velquin-update-XXXXXX') || exit 1; "
            "if printf '%s' '/Applications/X.app' > \"$s/target\" && "
            "mv -f '/tmp/.velquin-update-abc123/new' \"$s/new\" && sync && "
            "mv -f '/Applications/X.app' \"$s/old\"; then "
            "if mv -f \"$s/new\" '/Applications/X.app'; then rm -rf \"$s\"; exit 0; fi; "
            "mv -f \"$s/old\" '/Applications/X.app' && rm -rf \"$s\"; exit 1; fi; "
            "rm -rf \"$s\"; exit 1");
}

TEST(PrivilegedCommand, GivesTheStagedTreeTheOldOwner) {
  const std::string command =
      privileged_shell_command("/opt/velquin", "/tmp/.velquin-update-abc123/new", FileOwner{0, 27});
  // The owner changes while the tree is still staged, before the old application is touched, so a
  // failing chown stops the chain with the old one in place. With -h a symbolic link itself
  // changes owner, not its target.
  EXPECT_NE(command.find("mv -f '/tmp/.velquin-update-abc123/new' \"$s/new\" && "
                         "chown -hR 0:27 \"$s/new\" && sync && "),
            std::string::npos)
      << command;
}

// Run by root, as the administrator prompt runs it: a tree that a user
// unpacked ends up owned like the application it replaced, links included.
TEST(PrivilegedCommand, RealShellLeavesNothingOwnedByTheUnpackingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change owners";
  TempDir scratch;
  const auto install = scratch / "apps" / "velquin";
  const auto new_tree = scratch / "work" / "new";
  write_file(install / "velquin", "old");
  write_file(new_tree / "velquin", "new");
  write_file(new_tree / "sub" / "module.so", "new");
  std::filesystem::create_symlink("velquin", new_tree / "link");
  constexpr uid_t kUser = 65534;  // the unpacking user: nobody
  constexpr uid_t kOwner = 2;     // the application's owner: daemon/bin, not root
  for (const auto& entry : std::filesystem::recursive_directory_iterator(new_tree)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0);
  }
  // The iterator above yields only what lies below new_tree, so the top directory needs its own
  // call.
  ASSERT_EQ(::lchown(new_tree.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chown(install.c_str(), kOwner, kOwner), 0);

  auto status = run_and_wait(
      {"/bin/sh", "-c", privileged_shell_command(install, new_tree, FileOwner{kOwner, kOwner})});
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(*status, 0);
  EXPECT_EQ(read_file(install / "velquin"), "new");
  std::vector<std::filesystem::path> all{install};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(install)) {
    all.push_back(entry.path());
  }
  // The install directory, velquin, link, sub and sub/module.so. The count keeps the loop below
  // from passing on a tree with entries missing.
  EXPECT_EQ(all.size(), 5u);
  for (const auto& path : all) {
    struct stat st {};
    // lstat looks at the link itself; stat would report the owner of velquin instead.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, kOwner) << path;
    EXPECT_EQ(st.st_gid, kOwner) << path;
  }
}

TEST(PrivilegedCommand, AppleScriptStatementEscapesTheCommand) {
  // Each double quote and each backslash gains a backslash, so the shell's '\'' turns into '\\''.
  // Single quotes and $ pass unchanged.
  EXPECT_EQ(apple_script_statement("mv -f '/A \"q\" \\b/it'\\''s' \"$s/new\""),
            "do shell script \"mv -f '/A \\\"q\\\" \\\\b/it'\\\\''s' \\\"$s/new\\\"\" with "
            "administrator privileges");
}

// Reads an AppleScript string literal back the way AppleScript does.
std::string apple_script_literal_value(const std::string& statement) {
  const std::string head = "do shell script \"";
  const std::string tail = "\" with administrator privileges";
  EXPECT_EQ(statement.rfind(head, 0), 0u);
  EXPECT_GE(statement.size(), head.size() + tail.size());
  EXPECT_EQ(statement.substr(statement.size() - tail.size()), tail);
  const std::string body =
      statement.substr(head.size(), statement.size() - head.size() - tail.size());
  std::string value;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      value += body[++i];
    } else {
      EXPECT_NE(body[i], '"') << "an unescaped quote would end the literal early";
      value += body[i];
    }
  }
  return value;
}

TEST(PrivilegedCommand, RealShellMovesExactlyTheIntendedPaths) {
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(name);
    TempDir scratch;
    const auto parent = scratch / name;
    const auto install = parent / "app";
    // The hostile name is in the source path too, so both arguments of the command are tested.
    const auto new_tree = scratch / ("work " + name) / "new";
    write_file(install / "marker", "old");
    // Absent from the new tree: it would survive if the trees were merged instead of swapped.
    write_file(install / "sub" / "old-only", "old");
    // This sibling and the next share a prefix with app, so a pattern or a path cut short would
    // hit them.
    write_file(parent / "app-sibling" / "keep", "sibling");
    write_file(parent / "ap" / "keep", "prefix sibling");
    write_file(new_tree / "marker", "new");

    const std::string command = privileged_shell_command(install, new_tree);
    EXPECT_EQ(apple_script_literal_value(apple_script_statement(command)), command);
    auto status = run_and_wait({"/bin/sh", "-c", command});
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(*status, 0);

    // One entry only, so sub/old-only went with the old tree.
    EXPECT_EQ(testing::manifest_of(install), (testing::Manifest{{"marker", "file 0644 new"}}));
    EXPECT_FALSE(std::filesystem::exists(new_tree));
    // No staging directory and no previous application left.
    EXPECT_EQ(testing::names_in(parent), (std::vector<std::string>{"ap", "app", "app-sibling"}));
    EXPECT_EQ(read_file(parent / "app-sibling" / "keep"), "sibling");
    EXPECT_EQ(read_file(parent / "ap" / "keep"), "prefix sibling");
    // The hostile names touch a relative path, so the file would appear in the working directory
    // of the shell that ran them.
    EXPECT_FALSE(std::filesystem::exists("INJECTED"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "INJECTED"));
  }
}

}  // namespace
}  // namespace vq::updater
