// The Debian package on this machine, as root: `apt-get install` of the
// .deb, the program started through /usr/bin/velquin on the demo site, a
// velquin: URL opened by xdg-open, a self-update of /opt/velquin driven from
// a page (and what `dpkg --verify` then reports), and `apt-get purge`
// leaving nothing behind. The package is purged at the end whatever
// happened; the CTest cleanup test does it too if this process dies.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "package/package_support.h"
#include "support/process_list.h"
#include "support/program_home.h"
#include "updater/install_app_dir.h"
#include "updater/service/release_support.h"
#include "updater/service/update_server.h"
// Last: Xlib defines macros (Status, ...) that clash with the code above.
#include "e2e/x11_probe.h"

namespace vq::test::package {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using updater::testing::TempDir;
using updater::testing::write_file;

const fs::path kAppDir = "/opt/velquin";
const fs::path kProgram = kAppDir / "velquin";

Env apt_env() {
  return {{"DEBIAN_FRONTEND", "noninteractive"}};
}

bool package_installed() {
  const Outcome status = run({"dpkg-query", "--show", "--showformat=${Status}", "velquin"});
  return status.status == 0 && status.out.find("installed") != std::string::npos &&
         status.out.find("not-installed") == std::string::npos;
}

bool package_known() {
  return run({"dpkg-query", "--show", "velquin"}).status == 0;
}

// Installs the package, and purges it when it goes, whatever happened in
// between. The stamp tells the CTest cleanup test to do the same if this
// process is killed first.
class SystemPackage {
 public:
  SystemPackage() {
    write_file(VQ_SYSTEM_PACKAGE_STAMP, "velquin\n");
    installed_ = run({"apt-get", "install", "-y", "--no-install-recommends", "-o",
                      "DPkg::Lock::Timeout=120", deb_path().string()},
                     apt_env(), 300s);
  }
  ~SystemPackage() {
    if (!purged_) purge();
  }
  SystemPackage(const SystemPackage&) = delete;
  SystemPackage& operator=(const SystemPackage&) = delete;

  const Outcome& installed() const { return installed_; }

  Outcome purge() {
    purged_ = true;
    Outcome purged = run({"apt-get", "purge", "-y", "-o", "DPkg::Lock::Timeout=120", "velquin"},
                         apt_env(), 300s);
    if (purged.status == 0) fs::remove(VQ_SYSTEM_PACKAGE_STAMP);
    return purged;
  }

 private:
  Outcome installed_;
  bool purged_ = false;
};

// The demo site on http://localhost:3000, as scripts/demo serves it; the
// page's report lands in `report`.
class DemoSite {
 public:
  explicit DemoSite(const fs::path& report)
      : server_({"/usr/bin/python3", std::string(VQ_SOURCE_DIR) + "/tools/demo_server.py",
                 std::string(VQ_SOURCE_DIR) + "/examples/demo-site", "3000", report.string()},
                {}) {}
  bool wait_until_listening() {
    for (int i = 0; i < 100; ++i) {
      if (run({"python3", "-c", "import socket; socket.create_connection(('127.0.0.1', 3000), 1)"})
              .status == 0) {
        return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  ChildProcess server_;
};

class DebianPackageOnThisMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "installs a package system-wide: needs root";
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      GTEST_SKIP() << "needs an X display: run the tests under xvfb-run";
    }
    if (package_known() && !fs::exists(VQ_SYSTEM_PACKAGE_STAMP)) {
      GTEST_SKIP() << "a Velquin package is already on this machine; the test leaves it alone";
    }
    ASSERT_TRUE(probe_.ok());
    ASSERT_TRUE(fs::is_regular_file(deb_path())) << deb_path() << " was not made";
  }

  // Closes the program's window the way a window manager does.
  void close_window(pid_t pid) {
    auto window = probe_.wait_for_window(pid, 20s);
    ASSERT_TRUE(window) << "the program showed no window";
    probe_.send_delete_window(*window);
  }
  // The same, for a program that is not our child, until it has gone.
  void close_program(pid_t pid) {
    close_window(pid);
    EXPECT_TRUE(wait_until_gone(pid, 20s)) << "the program did not end when its window was closed";
  }

  TempDir scratch_;
  XProbe probe_;
  ProgramHome home_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(DebianPackageOnThisMachine, InstallRunUpdateAndPurge) {
  SystemPackage package;
  ASSERT_EQ(package.installed().status, 0) << package.installed().out << package.installed().err;
  ASSERT_TRUE(package_installed());
  const Outcome listed = run({"dpkg-query", "--listfiles", "velquin"});
  const std::vector<std::string> files = lines_of(listed.out);
  ASSERT_FALSE(files.empty());
  {
    const Outcome verify = run({"dpkg", "--verify", "velquin"});
    EXPECT_EQ(verify.status, 0);
    EXPECT_EQ(verify.out, "");
  }
  EXPECT_TRUE(updater::is_app_directory(kAppDir, updater::AppLayout::kDirectory));
  EXPECT_EQ(fs::canonical("/usr/bin/velquin"), kProgram);
  // The maintainer script refreshed the desktop's database.
  EXPECT_NE(read_file("/usr/share/applications/mimeinfo.cache")
                .find("x-scheme-handler/velquin=velquin.desktop;"),
            std::string::npos);

  // The command, on the demo site: the page gets the bridge, and the
  // program is the package's version.
  {
    const fs::path report = scratch_ / "loaded.json";
    DemoSite demo(report);
    ASSERT_TRUE(demo.wait_until_listening());
    ChildProcess program({"/usr/bin/velquin"}, home_.env("http://localhost:3000/"));
    ASSERT_TRUE(program.started());
    for (int i = 0; i < 600 && !fs::exists(report); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(report)) << "the demo page did not report; stderr:\n"
                                    << program.stderr_text();
    const json loaded = json::parse(read_file(report), nullptr, false);
    EXPECT_EQ(loaded["isQuarn"], true) << loaded;
    EXPECT_EQ(loaded["bridge"]["plugin:app|version"]["ok"], VQ_PROJECT_VERSION) << loaded;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.pid()) + "/exe"), kProgram);
    close_window(program.pid());
    EXPECT_EQ(program.wait(20s), 0) << program.stderr_text();
  }

  // The desktop, for a user with no settings of their own, opens velquin:
  // links with the package's program.
  {
    Env env = home_.env();
    env["XDG_DATA_DIRS"] = "/usr/share";
    env["XDG_CONFIG_DIRS"] = "/etc/xdg";
    env["NO_AT_BRIDGE"] = "1";
    for (const char* v : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                          "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
      env[v] = std::nullopt;
    }
    TestHttpServer page;
    page.page("/", "<!doctype html><title>local</title>");
    page.start();
    env["VQ_APP_URL"] = page.origin("localhost") + "/";
    const std::string url = "velquin://auth/callback?code=abc";
    ChildProcess opener({"/usr/bin/xdg-open", url}, env);
    ASSERT_TRUE(opener.started());
    const auto pid = wait_for_process(kProgram, 20s);
    ASSERT_TRUE(pid) << "xdg-open did not start the program; stderr:\n" << opener.stderr_text();
    EXPECT_EQ(command_line(*pid), (std::vector<std::string>{kProgram.string(), url}));
    close_program(*pid);
    EXPECT_EQ(opener.wait(20s), 0) << opener.stderr_text();
  }

  // A self-update of /opt/velquin from a page, to a release that changed a
  // file and added a folder, as the next version will. The directory first
  // holds an older build whose updater asks the local server.
  {
    const fs::path tree = scratch_ / "next" / "velquin";
    fs::create_directories(tree.parent_path());
    fs::copy(kAppDir, tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    {
      std::ofstream changed(tree / "install", std::ios::app);
      changed << "# changed by the next version\n";
    }
    write_file(tree / "web" / "added-by-the-update.txt", "new\n");
    updater::testing::SigningKey key(scratch_ / "key");
    updater::testing::UpdateServer updates;
    const updater::testing::Release release = updater::testing::release_app(
        tree, "0.9.0", "notes", key, updates.dist_url(), scratch_ / "release");
    updates.file(release.archive_name, read_file(release.archive));
    updates.manifest("linux", release.latest);

    fs::copy_file(VQ_PACKAGE_TEST_APP_BIN, kProgram, fs::copy_options::overwrite_existing);
    TestHttpServer page(3000);
    ASSERT_GE(page.port(), 0) << "port 3000 is taken";
    page.page("/", update_page());
    page.start();
    Env env = home_.env("http://localhost:3000/");
    env["VQ_TEST_VERSION"] = kOldVersion;
    env["VQ_TEST_UPDATER_SETTINGS"] = json{
        {"endpoints", {updates.endpoint()}},
        {"pubkey", key.pubkey()},
        {"dangerousInsecureTransportProtocol",
         true}}.dump();
    ChildProcess old_program({kProgram.string()}, env);
    ASSERT_TRUE(old_program.started());
    const auto report = page.wait_for("/report/installed", 60s);
    ASSERT_TRUE(report) << "no report from the page; stderr:\n" << old_program.stderr_text();
    const json outcome = json::parse(report->body, nullptr, false);
    ASSERT_EQ(outcome["result"], json({{"ok", nullptr}})) << outcome;
    EXPECT_EQ(old_program.wait(30s), 0) << old_program.stderr_text();
    const auto new_version = page.wait_for("/report/new-version", 30s);
    ASSERT_TRUE(new_version) << "the restarted program did not load the page";
    const auto pid = wait_for_process(kProgram, 10s);
    ASSERT_TRUE(pid);
    EXPECT_EQ(
        differences(updater::testing::tree_listing(tree), updater::testing::tree_listing(kAppDir)),
        "");
    close_program(*pid);

    // dpkg sees the file it installed that changed; the added one is not
    // its own, so --verify says nothing of it.
    const Outcome verify = run({"dpkg", "--verify", "velquin"});
    EXPECT_EQ(verify.out, "??5??????   /opt/velquin/install\n");
    EXPECT_EQ(verify.status, 0);  // it reports; it does not fail
  }

  const Outcome purged = package.purge();
  ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
  EXPECT_FALSE(package_known());
  EXPECT_FALSE(fs::exists(kAppDir));
  for (const auto& file : files) {
    // Folders that other packages share stay; none of Velquin's own.
    const auto status = fs::symlink_status(file);
    if (fs::is_directory(status) && file.find("velquin") == std::string::npos) continue;
    EXPECT_FALSE(fs::exists(status)) << file << " is left";
  }
  for (const auto& entry : fs::directory_iterator("/opt")) {
    EXPECT_EQ(entry.path().filename().string().rfind(".velquin", 0), std::string::npos)
        << entry.path() << " is left";
  }
  EXPECT_EQ(read_file("/usr/share/applications/mimeinfo.cache").find("velquin"), std::string::npos);
}

}  // namespace
}  // namespace vq::test::package
