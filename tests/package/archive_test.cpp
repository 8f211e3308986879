// The per-user archive as a user meets it: unpacked into a home of its own,
// registered with the desktop by its install script, opened through
// xdg-open with a velquin: URL, updated in place from a page, and
// unregistered by `install --uninstall` with nothing left behind.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "package/package_support.h"
#include "support/process_list.h"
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
using updater::testing::tree_listing;

constexpr const char kCallback[] = "velquin://auth/callback?code=abc";

void unpack(const fs::path& archive, const fs::path& into) {
  fs::create_directories(into);
  const Outcome unpacked = run({"tar", "-xzf", archive.string(), "-C", into.string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
}

// A user with a home of their own and no desktop session, so xdg-utils take
// their generic paths. The web engine's cache goes outside the home; its
// website data goes to <data home>/velquin, which is the user's and stays.
struct User {
  fs::path home;
  std::optional<fs::path> data_home;    // XDG_DATA_HOME, else the default
  std::optional<fs::path> config_home;  // XDG_CONFIG_HOME, else the default
  fs::path cache;

  fs::path data() const { return data_home.value_or(home / ".local" / "share"); }
  fs::path config() const { return config_home.value_or(home / ".config"); }

  // What changed in the home since `before`, one line per entry, leaving
  // out the program's own website data (and the folders made for it) and
  // what lies below `also_skip`.
  std::string changes_since(const Listing& before, const std::string& also_skip = "") const {
    const std::string website_data = (data() / "velquin").lexically_relative(home).string();
    auto below = [](const std::string& path, const std::string& top) {
      return !top.empty() && path.rfind(top + "/", 0) == 0;
    };
    Listing now = tree_listing(home);
    for (auto it = now.begin(); it != now.end();) {
      const std::string& path = it->first;
      const bool skip = path == website_data || below(path, website_data) ||
                        below(path, also_skip) ||
                        (below(website_data, path) && !before.count(path));
      it = skip ? now.erase(it) : std::next(it);
    }
    Listing then = before;
    for (auto it = then.begin(); it != then.end();) {
      it = below(it->first, also_skip) ? then.erase(it) : std::next(it);
    }
    return differences(then, now);
  }

  Env env() const {
    Env env{{"HOME", home.string()},
            {"XDG_DATA_HOME", data_home ? std::optional(data_home->string()) : std::nullopt},
            {"XDG_CONFIG_HOME", config_home ? std::optional(config_home->string()) : std::nullopt},
            {"XDG_CACHE_HOME", cache.string()},
            {"XDG_DATA_DIRS", "/usr/share"},
            {"XDG_CONFIG_DIRS", "/etc/xdg"},
            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
            {"NO_AT_BRIDGE", "1"}};
    for (const char* v :
         {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
          "GNOME_DESKTOP_SESSION_ID", "BROWSER", "VQ_APP_URL", "http_proxy", "https_proxy",
          "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      env[v] = std::nullopt;
    }
    return env;
  }
};

class ArchiveInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      GTEST_SKIP() << "needs an X display: run the tests under xvfb-run";
    }
    ASSERT_TRUE(probe_.ok());
    ASSERT_TRUE(fs::is_regular_file(archive_path())) << archive_path() << " was not made";
  }

  // Closes the program's window the way a window manager does and waits
  // until the process has gone.
  void close_program(pid_t pid) {
    auto window = probe_.wait_for_window(pid, 20s);
    ASSERT_TRUE(window) << "the program showed no window";
    probe_.send_delete_window(*window);
    EXPECT_TRUE(wait_until_gone(pid, 20s)) << "the program did not end when its window was closed";
  }

  TempDir scratch_;
  XProbe probe_;
};

TEST(Archive, ItsOneTopFolderIsTheApplicationDirectoryAsInstalled) {
  ASSERT_TRUE(fs::is_regular_file(archive_path())) << archive_path() << " was not made";
  const Outcome listed = run({"tar", "-tzf", archive_path().string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::istringstream entries(listed.out);
  for (std::string entry; std::getline(entries, entry);) {
    EXPECT_EQ(entry.rfind("velquin/", 0), 0u) << entry;
  }

  TempDir scratch;
  unpack(archive_path(), scratch / "unpacked");
  const fs::path app = scratch / "unpacked" / "velquin";
  EXPECT_TRUE(updater::is_app_directory(app, updater::AppLayout::kDirectory));
  // Every file the install rules put there, nothing else, as they put it.
  EXPECT_EQ(differences(without_program_content(tree_listing(install_build(scratch / "prefix"))),
                        without_program_content(tree_listing(app))),
            "");
}

struct HomeCase {
  const char* name;
  const char* unpack_into;  // relative to the home
  bool own_folders;         // XDG_DATA_HOME and XDG_CONFIG_HOME set
  bool other_applications;  // the user has registered other programs
  // What opens the link: xdg-open as it is without a desktop session (it
  // splits Exec= at spaces, so only for plain paths), or GLib's `gio open`,
  // as GNOME does it.
  std::vector<std::string> opener;
  // The install script finds only the basic tools: no xdg-utils, no cache
  // refreshers.
  bool without_desktop_tools = false;
};

// A folder of links to the tools every system has, for a PATH without the
// desktop's.
fs::path basic_tools(const fs::path& dir) {
  fs::create_directories(dir);
  for (const char* tool : {"awk", "basename", "cat", "cp", "dirname", "find", "grep", "head",
                           "mkdir", "mv", "rm", "rmdir", "sed", "sh", "touch"}) {
    for (const char* bin : {"/usr/bin/", "/bin/"}) {
      if (fs::exists(std::string(bin) + tool)) {
        fs::create_symlink(std::string(bin) + tool, dir / tool);
        break;
      }
    }
  }
  return dir;
}

void PrintTo(const HomeCase& c, std::ostream* os) {
  *os << c.name;
}

class ArchiveInstallCases : public ArchiveInstall,
                            public ::testing::WithParamInterface<HomeCase> {};

// Another program registered the way desktops do it, with the caches made.
void register_other_application(const User& user) {
  using updater::testing::write_file;
  write_file(user.data() / "applications" / "other.desktop",
             "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
             "MimeType=x-scheme-handler/other;\n");
  write_file(user.config() / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/other=other.desktop\n"
             "text/plain=other.desktop\n\n[Added Associations]\n"
             "x-scheme-handler/other=other.desktop;\n");
  fs::create_directories(user.data() / "icons" / "hicolor" / "32x32" / "apps");
  fs::copy_file(fs::path(VQ_SOURCE_DIR) / "icons" / "32x32.png",
                user.data() / "icons" / "hicolor" / "32x32" / "apps" / "other.png");
  const Env env = user.env();
  ASSERT_EQ(run({"update-desktop-database", (user.data() / "applications").string()}, env).status,
            0);
  ASSERT_EQ(
      run({"gtk-update-icon-cache", "-q", "-f", "-t", (user.data() / "icons" / "hicolor").string()},
          env)
          .status,
      0);
}

TEST_P(ArchiveInstallCases, InstallRegistersOpensVelquinLinksAndUninstallLeavesNothing) {
  const HomeCase& c = GetParam();
  User user{scratch_ / "home", std::nullopt, std::nullopt, scratch_ / "cache"};
  fs::create_directories(user.home);
  if (c.own_folders) {
    user.data_home = user.home / "data";
    user.config_home = user.home / "conf";
  }
  if (c.other_applications) register_other_application(user);
  unpack(archive_path(), user.home / c.unpack_into);
  const fs::path app = user.home / c.unpack_into / "velquin";
  const fs::path program = app / "velquin";
  const Listing before = tree_listing(user.home);
  Env env = user.env();
  Env script_env = env;
  if (c.without_desktop_tools) script_env["PATH"] = basic_tools(scratch_ / "bin").string();

  const Outcome installed = run({(app / "install").string()}, script_env);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const fs::path entry = user.data() / "applications" / "velquin.desktop";
  EXPECT_NE(installed.out.find("wrote " + entry.string()), std::string::npos) << installed.out;
  const Outcome validate = run({"desktop-file-validate", entry.string()});
  EXPECT_EQ(validate.status, 0);
  EXPECT_EQ(validate.out + validate.err, "");
  for (const char* size : {"32x32", "128x128", "128x128@2"}) {
    const fs::path icon = fs::path("icons") / "hicolor" / size / "apps" / "velquin.png";
    EXPECT_EQ(read_file(user.data() / icon), read_file(app / "share" / icon)) << icon;
  }
  const Outcome handler = run({"xdg-mime", "query", "default", "x-scheme-handler/velquin"}, env);
  EXPECT_EQ(handler.out, "velquin.desktop\n") << handler.err;
  if (c.other_applications) {
    const Outcome other = run({"xdg-mime", "query", "default", "x-scheme-handler/other"}, env);
    EXPECT_EQ(other.out, "other.desktop\n") << other.err;
  }

  // The desktop starts the unpacked program with the URL; the program shows
  // a local page in place of the service.
  TestHttpServer page;
  page.page("/", "<!doctype html><title>local</title>");
  page.start();
  Env run_env = env;
  run_env["VQ_APP_URL"] = page.origin("localhost") + "/";
  ASSERT_FALSE(process_running(program)) << "this program is already running";
  std::vector<std::string> open = c.opener;
  open.push_back(kCallback);
  ChildProcess opener(open, run_env);
  ASSERT_TRUE(opener.started());
  const auto pid = wait_for_process(program, 20s);
  ASSERT_TRUE(pid) << open.front() << " did not start the unpacked program; its stderr:\n"
                   << opener.stderr_text();
  EXPECT_EQ(command_line(*pid), (std::vector<std::string>{program.string(), kCallback}));
  close_program(*pid);
  EXPECT_EQ(opener.wait(20s), 0) << opener.stderr_text();

  const Outcome uninstalled = run({(app / "install").string(), "--uninstall"}, script_env);
  ASSERT_EQ(uninstalled.status, 0) << uninstalled.out << uninstalled.err;
  EXPECT_EQ(user.changes_since(before), "") << uninstalled.out;
}

INSTANTIATE_TEST_SUITE_P(
    Homes, ArchiveInstallCases,
    ::testing::Values(
        HomeCase{
            "FreshHomeDefaultFoldersXdgOpen", ".local/lib", false, false, {"/usr/bin/xdg-open"}},
        // No % in it: GLib looks for the program under the name with the
        // desktop entry's %% escape still in it, and finds none.
        HomeCase{"OtherApplicationsOwnFoldersUnusualPathGio",
                 "my apps \"x\" \\ $HOME",
                 true,
                 true,
                 {"/usr/bin/gio", "open"}},
        HomeCase{"NoDesktopToolsXdgOpen", ".local/lib", false, true, {"/usr/bin/xdg-open"}, true}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return info.param.name; });

TEST_F(ArchiveInstall, ASelfUpdateFromAPageReplacesTheUnpackedDirectory) {
  User user{scratch_ / "home", std::nullopt, std::nullopt, scratch_ / "cache"};
  fs::create_directories(user.home);
  unpack(archive_path(), user.home / ".local" / "lib");
  const fs::path app = user.home / ".local" / "lib" / "velquin";
  const fs::path program = app / "velquin";
  const Listing before = tree_listing(user.home);
  Env env = user.env();
  const Outcome installed = run({(app / "install").string()}, env);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

  // The release of this build, as the maker makes it: signed, with its
  // manifest, served by a local update server.
  updater::testing::SigningKey key(scratch_ / "key");
  updater::testing::UpdateServer updates;
  const fs::path out = scratch_ / "release";
  const Outcome released =
      run({std::string(VQ_SOURCE_DIR) + "/scripts/release", "--build", VQ_BINARY_DIR, "--notes",
           "notes", "--key", key.secret_key().string(), "--base-url", updates.dist_url(), "--out",
           out.string()});
  ASSERT_EQ(released.status, 0) << released.out << released.err;
  const fs::path release_archive = out / archive_path().filename();
  EXPECT_EQ(released.out, release_archive.string() + "\n" + release_archive.string() + ".sig\n" +
                              (out / deb_path().filename()).string() + "\n" +
                              (out / "latest.json").string() + "\n");
  updates.file(archive_path().filename().string(), read_file(release_archive));
  updates.manifest("linux", json::parse(read_file(out / "latest.json")));
  // The release's archive holds what the download holds.
  unpack(release_archive, scratch_ / "released");
  const fs::path released_app = scratch_ / "released" / "velquin";
  EXPECT_EQ(differences(tree_listing(app), tree_listing(released_app)), "");

  // The unpacked directory holds an older build that asks the local server.
  fs::copy_file(VQ_PACKAGE_TEST_APP_BIN, program, fs::copy_options::overwrite_existing);
  TestHttpServer page(3000);
  ASSERT_GE(page.port(), 0) << "port 3000 is taken";
  page.page("/", update_page());
  page.start();
  env["VQ_APP_URL"] = "http://localhost:3000/";
  env["VQ_TEST_VERSION"] = kOldVersion;
  env["VQ_TEST_UPDATER_SETTINGS"] = json{
      {"endpoints", {updates.endpoint()}},
      {"pubkey", key.pubkey()},
      {"dangerousInsecureTransportProtocol",
       true}}.dump();
  ChildProcess old_program({program.string()}, env);
  ASSERT_TRUE(old_program.started());

  const auto report = page.wait_for("/report/installed", 60s);
  ASSERT_TRUE(report) << "no report from the page; stderr:\n" << old_program.stderr_text();
  const json outcome = json::parse(report->body, nullptr, false);
  EXPECT_EQ(outcome["check"]["ok"]["version"], VQ_PROJECT_VERSION) << outcome;
  ASSERT_EQ(outcome["result"], json({{"ok", nullptr}})) << outcome;
  EXPECT_EQ(old_program.wait(30s), 0) << old_program.stderr_text();

  // The restart runs the release from the same place: the registration
  // still names it.
  const auto new_version = page.wait_for("/report/new-version", 30s);
  ASSERT_TRUE(new_version) << "the restarted program did not load the page";
  EXPECT_EQ(new_version->body, json(VQ_PROJECT_VERSION).dump());
  const auto pid = wait_for_process(program, 10s);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(maps_file(*pid, app / "velquin-engine.so"));
  EXPECT_EQ(differences(tree_listing(released_app), tree_listing(app)), "");
  EXPECT_NE(read_file(user.data() / "applications" / "velquin.desktop").find(program.string()),
            std::string::npos);
  close_program(*pid);

  const Outcome uninstalled = run({(app / "install").string(), "--uninstall"}, env);
  ASSERT_EQ(uninstalled.status, 0) << uninstalled.out << uninstalled.err;
  // Nothing of the registration, nor of the update beside the directory.
  EXPECT_EQ(user.changes_since(before, ".local/lib/velquin"), "") << uninstalled.out;
}

}  // namespace
}  // namespace vq::test::package
