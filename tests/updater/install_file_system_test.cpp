// Installations onto file systems that refuse the change: read-only, out of
// space, out of inodes. Administrator rights cure none of these, so the
// installation fails with the operating system's own text, asks for no
// rights, leaves the installed application as it was and no working
// directory behind. The privileged replacement itself never removes the old
// application before the new one is complete beside it.
//
// Each case mounts a small tmpfs of its own in a private mount namespace,
// entered by a thread of its own: the mounts are seen by that thread and
// the processes it starts, and vanish with it. Mounting needs root.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/os_error.h"
#include "install_test_support.h"
#include "updater/install.h"
#include "updater/install_process.h"
#include "updater/install_work_dir.h"
#include "updater/privileged_command.h"

namespace vq::updater {
namespace {

namespace fs = std::filesystem;
using testing::Manifest;
using testing::manifest_of;
using testing::names_in;
using testing::TempDir;
using testing::write_file;

const std::string kMarker = std::string(kAppDirMarkerContent) + "\n";

std::string incompressible(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Runs `body` on a new thread in a private mount namespace.
void in_private_mount_namespace(const std::function<void()>& body) {
  std::thread([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      ADD_FAILURE() << "unshare(CLONE_NEWNS): " << std::strerror(errno);
      return;
    }
    // Nothing mounted here may propagate back to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ADD_FAILURE() << "making / private: " << std::strerror(errno);
      return;
    }
    body();
  }).join();
}

bool mount_tmpfs(const fs::path& where, const std::string& options) {
  fs::create_directories(where);
  if (::mount("tmpfs", where.c_str(), "tmpfs", 0, ("mode=0755," + options).c_str()) != 0) {
    ADD_FAILURE() << "mounting a tmpfs (" << options << "): " << std::strerror(errno);
    return false;
  }
  return true;
}

bool remount_read_only(const fs::path& where) {
  if (::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    ADD_FAILURE() << "remounting read-only: " << std::strerror(errno);
    return false;
  }
  return true;
}

class InstallFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: mounts small file systems in a private mount namespace";
    }
    fs::create_directories(temp());
    write_file(release() / std::string(kAppDirMarkerName), kMarker);
    write_file(release() / "velquin", "#!/bin/sh\necho new\n", 0755);
    // Far more than the small volumes hold, and gzip cannot shrink it.
    write_file(release() / "lib" / "data.bin", incompressible(1024 * 1024));

    environment_.layout = AppLayout::kDirectory;
    environment_.system_temp = temp();
    environment_.run_on_main_thread = [](const std::function<vq::base::Status()>& task) {
      return task();
    };
    // Stands in for pkexec and does what it would: so a prompt given where it
    // must not be also shows the harm the command does there.
    environment_.privileged_runner = [this](const PrivilegedReplacement& replacement) {
      ++privileged_calls_;
      auto status = run_and_wait({"/bin/sh", "-c", replacement.shell_command});
      if (!status) return vq::base::Status(std::move(status).error());
      if (*status != 0) return vq::base::Status(vq::base::make_error("the command failed"));
      return vq::base::Status();
    };
  }

  fs::path volume() const { return scratch_ / "volume"; }
  fs::path install_path() const { return volume() / "velquin"; }
  fs::path temp() const { return scratch_ / "tmp"; }
  fs::path release() const { return scratch_ / "release" / "velquin"; }

  void write_old_application() {
    write_file(install_path() / std::string(kAppDirMarkerName), kMarker);
    write_file(install_path() / "velquin", "#!/bin/sh\necho old\n", 0755);
  }

  TempDir scratch_;
  InstallEnvironment environment_;
  int privileged_calls_ = 0;
};

TEST_F(InstallFileSystemTest, FailsWithTheFileSystemsErrorAndAsksForNoRights) {
  const std::vector<std::uint8_t> archive =
      testing::gnu_tar_gz(release().parent_path(), "velquin", scratch_.path());
  struct Case {
    const char* what;
    std::string options;
    bool read_only;
    int error;
  };
  const Case cases[] = {
      // The working directory cannot be made beside the install path.
      {"read-only", "size=1m", true, EROFS},
      {"no inode left", "size=1m,nr_inodes=4", false, ENOSPC},
      // It can, but the new application does not fit.
      {"no space left", "size=64k", false, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    privileged_calls_ = 0;
    in_private_mount_namespace([&] {
      if (!mount_tmpfs(volume(), c.options)) return;
      write_old_application();
      const Manifest before = manifest_of(install_path());
      if (c.read_only && !remount_read_only(volume())) return;

      auto status = install_update(archive, install_path(), environment_);
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.message(), base::os_error_text(c.error));
      EXPECT_EQ(privileged_calls_, 0) << "administrator rights cure none of these";
      EXPECT_EQ(manifest_of(install_path()), before);
      EXPECT_EQ(names_in(volume()), std::vector<std::string>{"velquin"});
      EXPECT_TRUE(names_in(temp()).empty());
    });
  }
}

// The privileged command, run by the real shell, where the new application
// lies on another file system than the install path.
TEST_F(InstallFileSystemTest, PrivilegedCommandStagesTheNewApplicationFirst) {
  struct Case {
    const char* what;
    std::string options;
    bool fits;
  };
  const Case cases[] = {
      {"room enough", "size=4m", true},
      {"nearly full", "size=256k", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = scratch_ / "work";
    const fs::path new_tree = work / "new";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy(release(), new_tree, fs::copy_options::recursive);
    const Manifest new_manifest = manifest_of(new_tree);
    in_private_mount_namespace([&] {
      if (!mount_tmpfs(volume(), c.options)) return;
      write_old_application();
      const Manifest old_manifest = manifest_of(install_path());

      auto status =
          run_and_wait({"/bin/sh", "-c",
                        "exec 2>/dev/null; " + privileged_shell_command(install_path(), new_tree)});
      ASSERT_TRUE(status.ok()) << status.message();
      if (c.fits) {
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(manifest_of(install_path()), new_manifest);
        EXPECT_FALSE(fs::exists(new_tree));
      } else {
        EXPECT_NE(*status, 0);
        EXPECT_EQ(manifest_of(install_path()), old_manifest) << "the old application is gone";
      }
      // Neither the previous application nor the staging directory stays.
      EXPECT_EQ(names_in(volume()), std::vector<std::string>{"velquin"});
    });
  }
}

}  // namespace
}  // namespace vq::updater
