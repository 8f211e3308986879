// The path taken when the user may not change the install path's directory:
// the replacement goes to the platform's privileged runner, on the main
// thread. pkexec cannot run without a person here, so a recording program
// takes its place: it writes down the command it received, lifts the
// restriction the test put on the directory (the "elevation") and runs the
// command with the real /bin/sh, exactly as pkexec would.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install_test_support.h"
#include "updater/install.h"
#include "updater/install_error.h"
#include "updater/install_work_dir.h"
#include "updater/privileged_command.h"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::Manifest;
using testing::manifest_of;
using testing::names_in;
using testing::shell_word;
using testing::TempDir;
using testing::write_file;

const std::string kMarker = std::string(kAppDirMarkerContent) + "\n";

class InstallPrivilegedTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The parent's name is hostile, to prove the quoting end to end.
    apps_ = scratch_ / ("apps " + GetParam());
    install_path_ = apps_ / "velquin";
    write_file(install_path_ / std::string(kAppDirMarkerName), kMarker);
    write_file(install_path_ / "velquin", "old OLD-ONLY", 0755);
    write_file(apps_ / "neighbour" / "file", "not part of the application");
    fs::create_directories(temp());
    old_manifest_ = manifest_of(install_path_);

    const fs::path release = scratch_ / "release";
    write_file(release / "velquin" / std::string(kAppDirMarkerName), kMarker);
    write_file(release / "velquin" / "velquin", "new", 0755);
    archive_ = testing::gnu_tar_gz(release, "velquin", scratch_.path());
    new_manifest_ = manifest_of(release / "velquin");

    // Root ignores permission bits, so the directory is made immutable.
    if (geteuid() == 0) {
      lock_ = "chattr +i " + shell_word(apps_);
      unlock_ = "chattr -i " + shell_word(apps_);
    } else {
      lock_ = "chmod a-w " + shell_word(apps_);
      unlock_ = "chmod u+w " + shell_word(apps_);
    }
    if (testing::run_shell(lock_ + " 2>/dev/null") != 0) {
      GTEST_SKIP() << "cannot make a directory unchangeable here: " << lock_;
    }
    locked_ = true;

    environment_.layout = AppLayout::kDirectory;
    environment_.system_temp = temp();
    environment_.run_on_main_thread = [this](const std::function<vq::base::Status()>& task) {
      ++main_thread_calls_;
      on_main_thread_ = true;
      vq::base::Status status = task();
      on_main_thread_ = false;
      return status;
    };
  }

  void TearDown() override {
    if (locked_) testing::run_shell(unlock_ + " 2>/dev/null");
  }

  fs::path temp() const { return scratch_ / "tmp"; }

  // Stands in for pkexec: receives /bin/sh -c <command>.
  void use_runner(const std::string& body) {
    const fs::path script = scratch_ / "runner";
    write_file(script, "#!/bin/sh\nprintf '%s' \"$3\" > " + shell_word(record()) + "\n" + body,
               0755);
    auto runner = command_privileged_runner({script.string(), "/bin/sh", "-c"});
    environment_.privileged_runner = [this, runner](const PrivilegedReplacement& replacement) {
      EXPECT_TRUE(on_main_thread_) << "the privileged runner must run on the main thread";
      EXPECT_EQ(replacement.apple_script, apple_script_statement(replacement.shell_command));
      return runner(replacement);
    };
  }
  fs::path record() const { return scratch_ / "recorded-command"; }

  TempDir scratch_;
  fs::path apps_;
  fs::path install_path_;
  std::vector<std::uint8_t> archive_;
  Manifest old_manifest_;
  Manifest new_manifest_;
  std::string lock_;
  std::string unlock_;
  bool locked_ = false;
  InstallEnvironment environment_;
  int main_thread_calls_ = 0;
  bool on_main_thread_ = false;
};

TEST_P(InstallPrivilegedTest, RunsTheQuotedCommandThroughTheRunner) {
  use_runner(unlock_ + "\nexec \"$@\"\n");
  struct stat before {};
  ASSERT_EQ(::stat(install_path_.c_str(), &before), 0);
  auto status = install_update(archive_, install_path_, environment_);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(main_thread_calls_, 1);

  // The command named exactly the install path and a new tree in the
  // temporary directory, each as one quoted word.
  const std::string recorded = testing::read_file(record());
  const std::string target = shell_quote(install_path_.string());
  const std::string work_prefix = "'" + (temp() / kWorkDirPrefix).string();
  const std::size_t at = recorded.find(work_prefix);
  ASSERT_NE(at, std::string::npos) << recorded;
  const std::string work_name =
      recorded.substr(at + 1 + temp().string().size() + 1, kWorkDirPrefix.size() + 6);
  // The new tree takes the owner of the application it replaces.
  EXPECT_EQ(recorded, privileged_shell_command(install_path_, temp() / work_name / "new",
                                               FileOwner{before.st_uid, before.st_gid}));
  EXPECT_NE(recorded.find(" " + target + " "), std::string::npos) << recorded;

  EXPECT_EQ(manifest_of(install_path_), new_manifest_);
  EXPECT_EQ(names_in(apps_), (std::vector<std::string>{"neighbour", "velquin"}));
  EXPECT_EQ(testing::read_file(apps_ / "neighbour" / "file"), "not part of the application");
  EXPECT_TRUE(names_in(temp()).empty());
  EXPECT_FALSE(fs::exists(scratch_ / "INJECTED"));
  EXPECT_FALSE(fs::exists("INJECTED"));
}

TEST_P(InstallPrivilegedTest, ACancelledPromptLeavesTheOldApplication) {
  // pkexec exits with 126 when the user dismisses its dialog.
  use_runner("exit 126\n");
  auto status = install_update(archive_, install_path_, environment_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), kMoveIntoPlaceFailed);
  EXPECT_TRUE(fs::exists(record())) << "the runner was asked";
  EXPECT_EQ(manifest_of(install_path_), old_manifest_);
  EXPECT_TRUE(names_in(temp()).empty());
}

TEST_P(InstallPrivilegedTest, AFailedHandOverToTheMainThreadFailsTheSame) {
  use_runner(unlock_ + "\nexec \"$@\"\n");
  environment_.run_on_main_thread = [](const std::function<vq::base::Status()>&) {
    return vq::base::Status(vq::base::make_error("the event loop has ended"));
  };
  auto status = install_update(archive_, install_path_, environment_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), kMoveIntoPlaceFailed);
  EXPECT_FALSE(fs::exists(record())) << "nothing may run without the main thread";
  EXPECT_EQ(manifest_of(install_path_), old_manifest_);
  EXPECT_TRUE(names_in(temp()).empty());
}

TEST_P(InstallPrivilegedTest, AMissingRunnerFailsTheSame) {
  environment_.privileged_runner = command_privileged_runner({"/nonexistent/pkexec"});
  auto status = install_update(archive_, install_path_, environment_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), kMoveIntoPlaceFailed);
  EXPECT_EQ(manifest_of(install_path_), old_manifest_);
  EXPECT_TRUE(names_in(temp()).empty());
}

INSTANTIATE_TEST_SUITE_P(HostileNames, InstallPrivilegedTest,
                         ::testing::Values("plain", "it's \"odd\"", "$(touch INJECTED)",
                                           "`touch INJECTED`", "back\\slash\nnew line",
                                           "'; touch INJECTED; '"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace vq::updater
