// scripts/release refuses what could not become a working update and never
// leaves a partial set of files behind.

#include <gtest/gtest.h>

#include "updater/install_app_dir.h"
#include "updater/service/release_support.h"

namespace vq::updater {
namespace {

using testing::fs::path;

// Sorted because a directory iterator gives its entries in no particular order. A directory that
// cannot be opened yields an empty list instead of an exception.
std::vector<std::string> names_in(const path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ReleaseScript : public ::testing::Test {
 protected:
  // Returns the output whatever the exit status, so that tests can look at refusals; release_app
  // would fail the test instead. The version is fixed, which fixes the archive's name too.
  testing::CommandOutput release(const path& app, const path& key, const path& out) {
    return testing::run_command({std::string(VQ_SOURCE_DIR) + "/scripts/release", "--app",
                                 app.string(), "--version", "0.3.0", "--notes", "n", "--key",
                                 key.string(), "--base-url", "https://example.org/d", "--out",
                                 out.string()});
  }

  // Declared before key_ because members are built in this order and the key pair is written into
  // a directory below scratch_.
  testing::TempDir scratch_;
  testing::SigningKey key_{scratch_ / "key"};
};

// Each directory starts complete and then has one thing spoiled, so a refusal can only come from
// that. The one called `good` stays whole and is paired with output paths that are the application
// directory or lie below it.
TEST_F(ReleaseScript, RefusesApplicationsThatCouldNotRunOrWouldPackThemselves) {
  const path no_executable = scratch_ / "a" / "velquin";
  testing::make_app_directory(no_executable, "");
  std::filesystem::remove(no_executable / "velquin");
  const path not_executable = scratch_ / "b" / "velquin";
  testing::make_app_directory(not_executable, "#!/bin/sh\n");
  // Replaces the mode 0755 with 0400: the file is present and readable but has no execute bit.
  std::filesystem::permissions(not_executable / "velquin", std::filesystem::perms::owner_read);
  const path spaced_marker = scratch_ / "c" / "velquin";
  testing::make_app_directory(spaced_marker, "#!/bin/sh\n");
  // Two spaces after the marker's text are enough for a refusal, so the content has to match more
  // closely than a comparison that trims blanks.
  testing::write_file(spaced_marker / std::string(kAppDirMarkerName),
                      std::string(kAppDirMarkerContent) + "  \n");
  const path good = scratch_ / "d" / "velquin";
  testing::make_app_directory(good, "#!/bin/sh\n");
  const path no_module = scratch_ / "e" / "velquin";
  testing::make_app_directory(no_module, "#!/bin/sh\n");
  std::filesystem::remove(no_module / "velquin-engine.so");

  const struct {
    path app;
    path out;
    const char* error;
  } cases[] = {
      {no_executable, scratch_ / "out1", "holds no executable velquin"},
      {not_executable, scratch_ / "out2", "holds no executable velquin"},
      {spaced_marker, scratch_ / "out3", "is not a Velquin application directory"},
      {no_module, scratch_ / "out4", "holds no velquin-engine.so beside velquin"},
      {good, good / "dist", "lies inside"},
      {good, good, "lies inside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app.string() + " -> " + c.out.string());
    // The listing holds names, modes and contents, so even an empty output directory left inside
    // the application would make the last comparison fail.
    const auto before = testing::tree_listing(c.app);
    const testing::CommandOutput output = release(c.app, key_.secret_key(), c.out);
    EXPECT_NE(output.status, 0);
    // A non-zero status is not enough, since run_command also leaves -1 when the script cannot be
    // started. The text shows that the expected check refused.
    EXPECT_NE(output.text.find(c.error), std::string::npos) << output.text;
    EXPECT_FALSE(std::filesystem::exists(c.out / "latest.json"));
    EXPECT_EQ(testing::tree_listing(c.app), before);
  }
}

TEST_F(ReleaseScript, AFailedSigningLeavesTheEarlierReleaseAsItWas) {
  const path app = scratch_ / "lib" / "velquin";
  testing::make_app_directory(app, "#!/bin/sh\n");
  const path out = scratch_ / "dist";
  const testing::CommandOutput first = release(app, key_.secret_key(), out);
  ASSERT_EQ(first.status, 0) << first.text;
  // Taken after the first release succeeded; the second run must leave exactly this state.
  const auto published = testing::tree_listing(out);
  ASSERT_EQ(names_in(out),
            (std::vector<std::string>{"latest.json", "velquin-0.3.0-linux-x86_64.tar.gz",
                                      "velquin-0.3.0-linux-x86_64.tar.gz.sig"}));

  // Same version again, a changed application, a file that is no key.
  testing::write_file(app / "extra.txt", "changed");
  const path not_a_key = scratch_ / "not-a-key";
  testing::write_file(not_a_key, "untrusted comment: nothing\nAAAA\n");
  const testing::CommandOutput failed = release(app, not_a_key, out);
  EXPECT_NE(failed.status, 0);
  EXPECT_NE(failed.text.find("minisign could not sign the archive"), std::string::npos)
      << failed.text;
  // Both runs use version 0.3.0 and so the same file names. Comparing names alone would miss an
  // archive overwritten before the signing failed; extra.txt makes the new content differ, so the
  // listing would show it.
  EXPECT_EQ(testing::tree_listing(out), published);
}

TEST_F(ReleaseScript, TheSignatureVouchesForTheFileAndVersion) {
  const path app = scratch_ / "lib" / "velquin";
  testing::make_app_directory(app, "#!/bin/sh\n");
  const path out = scratch_ / "dist";
  const testing::CommandOutput made = release(app, key_.secret_key(), out);
  ASSERT_EQ(made.status, 0) << made.text;
  const path archive = out / "velquin-0.3.0-linux-x86_64.tar.gz";
  // Checked by the minisign program with the public key alone. The signature is named with -x
  // because minisign would otherwise look for a file ending in .minisig.
  const testing::CommandOutput verified =
      testing::run_command({"minisign", "-V", "-p", key_.public_key().string(), "-m",
                            archive.string(), "-x", archive.string() + ".sig"});
  EXPECT_EQ(verified.status, 0) << verified.text;
  // minisign prints the trusted comment when it verifies, and the signature covers that comment.
  // The file name and version in it, separated by a tab, are therefore bound to the archive.
  EXPECT_NE(verified.text.find("file:velquin-0.3.0-linux-x86_64.tar.gz\tversion:0.3.0"),
            std::string::npos)
      << verified.text;
}

}  // namespace
}  // namespace vq::updater
