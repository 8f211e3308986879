// scripts/release on a built application, with a fresh minisign key: the
// archive, its signature and latest.json must be what the updater consumes.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "install_test_support.h"
#include "updater/install.h"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::manifest_of;
using testing::read_file;
using testing::shell_word;
using testing::TempDir;
using testing::write_file;

// The status is the exit code, or -1 when no pipe could be opened or a signal ended the command.
struct Output {
  int status;
  std::string text;  // standard output and error
};

// The command line goes through the shell, so paths in it need shell_word. popen captures standard
// output only, hence the redirect of standard error into it.
Output run(const std::string& command) {
  Output output{-1, ""};
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.text.append(buffer, n);
  // Called after reading to the end: the child could otherwise block on a full pipe while pclose
  // waits for it. WEXITSTATUS has a meaning only when WIFEXITED is true.
  const int status = ::pclose(pipe);
  output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// gtest makes a new fixture object for each test, so scratch directory, key pair and outputs are
// not shared between tests.
class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // -W makes a key without a password, so signing with it later needs no prompt. If this command
    // fails, the assertion in SetUp makes gtest skip the test body.
    const Output keygen =
        run("minisign -G -W -p " + shell_word(public_key()) + " -s " + shell_word(secret_key()));
    ASSERT_EQ(keygen.status, 0) << keygen.text;
  }

  fs::path public_key() const { return scratch_ / "key.pub"; }
  fs::path secret_key() const { return scratch_ / "key.sec"; }
  fs::path out() const { return scratch_ / "dist"; }

  // `extra` comes last so that it can repeat an option: "--version 1.2" takes the place of the
  // version given before it, which the refusal test relies on. The base URL ends in a slash, and
  // check_outputs expects just one before the archive name.
  Output release(const fs::path& app, const std::string& extra = "") {
    return run(std::string(VQ_SOURCE_DIR) + "/scripts/release --app " + shell_word(app) +
               " --version 1.4.0-beta.2 --notes-file " + shell_word(notes_file()) + " --key " +
               shell_word(secret_key()) +
               " --base-url https://downloads.example.org/desktop/ --out " + shell_word(out()) +
               " " + extra);
  }
  fs::path notes_file() {
    // Quotes, a line break and a non-ASCII character have to come through the writing of
    // latest.json unchanged.
    write_file(scratch_ / "notes.md", "Fixes \"quotes\" and\nnew lines ✓\n");
    return scratch_ / "notes.md";
  }

  // Checks everything a client relies on.
  void check_outputs(const std::string& archive_name, const std::string& top,
                     const std::vector<std::string>& keys) {
    const fs::path archive = out() / archive_name;
    const fs::path signature = out() / (archive_name + ".sig");

    const Output listing = run("tar tzf " + shell_word(archive));
    EXPECT_EQ(listing.status, 0);
    for (const std::string& entry : lines(listing.text)) {
      // rfind from position 0 can match only at the start, so this is a prefix test:
      // "velquin/velquin" gives 0, and an entry outside the directory gives npos.
      EXPECT_EQ(entry.rfind(top + "/", 0), 0u) << "outside the top-level directory: " << entry;
    }

    // The minisign tool does the verifying, so this check does not depend on the updater's own
    // verifier.
    const Output verify = run("minisign -Vm " + shell_word(archive) + " -x " +
                              shell_word(signature) + " -p " + shell_word(public_key()));
    EXPECT_EQ(verify.status, 0) << verify.text;
    const auto signature_lines = lines(read_file(signature));
    ASSERT_GE(signature_lines.size(), 2u);
    auto signature_bytes = vq::base::base64_decode(signature_lines[1]);
    ASSERT_TRUE(signature_bytes.ok());
    // The second line of the file decodes to bytes that begin with a two-byte algorithm tag: "ED"
    // is prehashed, "Ed" is legacy.
    EXPECT_EQ(signature_bytes->substr(0, 2), "ED") << "a prehashed signature";

    nlohmann::json latest = nlohmann::json::parse(read_file(out() / "latest.json"));
    EXPECT_EQ(latest["version"], "1.4.0-beta.2");
    EXPECT_EQ(latest["notes"], "Fixes \"quotes\" and\nnew lines ✓\n");
    EXPECT_TRUE(std::regex_match(latest["pub_date"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    std::vector<std::string> found;
    for (const auto& [key, platform] : latest["platforms"].items()) {
      found.push_back(key);
      EXPECT_EQ(platform["url"], "https://downloads.example.org/desktop/" + archive_name);
      auto decoded = vq::base::base64_decode(platform["signature"].get<std::string>());
      EXPECT_TRUE(decoded.ok());
      if (decoded.ok()) {
        // The manifest carries the whole .sig file in base64, comments included, not just its
        // signature line.
        EXPECT_EQ(*decoded, read_file(signature));
      }
    }
    // `keys` must be passed in ascending order to equal the sorted list.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, keys);
  }

  TempDir scratch_;
};

TEST_F(ReleaseTest, ApplicationDirectoryBecomesAnInstallableLinuxRelease) {
  const fs::path app = scratch_ / "prefix" / "lib" / "velquin";
  write_file(app / std::string(kAppDirMarkerName), std::string(kAppDirMarkerContent) + "\n");
  write_file(app / "velquin", "#!/bin/sh\necho 1.4.0\n", 0755);
  write_file(app / "velquin-engine.so", "module");
  write_file(app / "share" / "icon.png", "png");
  const Output result = release(app);
  ASSERT_EQ(result.status, 0) << result.text;
  check_outputs("velquin-1.4.0-beta.2-linux-x86_64.tar.gz", "velquin", {"linux-x86_64"});

  // The archive is what the installer takes.
  const fs::path installed = scratch_ / "installed" / "velquin";
  // Stands for an earlier installation that holds only the marker, here without the newline the
  // released one has. After the update the two trees must match.
  write_file(installed / std::string(kAppDirMarkerName), std::string(kAppDirMarkerContent));
  fs::create_directories(scratch_ / "tmp");
  InstallEnvironment environment;
  environment.layout = AppLayout::kDirectory;
  environment.system_temp = scratch_ / "tmp";
  auto bytes = testing::read_bytes(out() / "velquin-1.4.0-beta.2-linux-x86_64.tar.gz");
  auto status = install_update(bytes, installed, environment);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(manifest_of(installed), manifest_of(app));
}

TEST_F(ReleaseTest, BundleGetsBothMacosKeys) {
  const fs::path app = scratch_ / "build" / "Velquin.app";
  write_file(app / "Contents" / "Info.plist", "<plist/>");
  write_file(app / "Contents" / "MacOS" / "Velquin", "binary", 0755);
  const Output result = release(app, "--name Velquin");
  ASSERT_EQ(result.status, 0) << result.text;
  // One archive serves both platform keys, and its entries lie under the bundle's own directory
  // name.
  check_outputs("Velquin-1.4.0-beta.2-darwin-x86_64.tar.gz", "Velquin.app",
                {"darwin-x86_64", "darwin-x86_64-app"});
}

TEST_F(ReleaseTest, RefusesWhatCannotBecomeAWorkingUpdate) {
  const fs::path unmarked = scratch_ / "usr" / "local" / "bin";
  write_file(unmarked / "velquin", "binary", 0755);
  const fs::path bundle_without_plist = scratch_ / "Broken.app";
  write_file(bundle_without_plist / "Contents" / "MacOS" / "x", "binary", 0755);
  const fs::path good = scratch_ / "lib" / "velquin";
  // The marker is valid, so the rows using this directory are refused for their option and not for
  // the application.
  write_file(good / std::string(kAppDirMarkerName), std::string(kAppDirMarkerContent));

  struct Case {
    fs::path app;
    std::string extra;
    const char* error;
  };
  const Case cases[] = {
      {unmarked, "", "is not a Velquin application directory"},
      {bundle_without_plist, "", "Contents/Info.plist is missing"},
      {good, "--version 1.2", "is not a semantic version"},
      {good, "--base-url ftp://host/x", "is not an http(s) URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Output result = release(c.app, c.extra);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.text.find(c.error), std::string::npos) << result.text;
    // The cases share one output directory, so a manifest left by one refused release would also
    // fail the cases after it.
    EXPECT_FALSE(fs::exists(out() / "latest.json"));
  }

  const Output usage = run(std::string(VQ_SOURCE_DIR) + "/scripts/release --help");
  EXPECT_EQ(usage.status, 0);
  EXPECT_NE(usage.text.find("--base-url"), std::string::npos);
}

}  // namespace
}  // namespace vq::updater
