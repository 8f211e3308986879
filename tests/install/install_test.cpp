// The program as `cmake --install` lays it out in a fresh prefix, and the
// desktop (xdg-utils, with a private data and configuration home) opening a
// velquin: URL with the installed program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/test_http_server.h"
#include "e2e/child_process.h"
#include "support/process_list.h"
#include "updater/install_app_dir.h"
// Last: Xlib defines macros (Status, ...) that clash with the code above.
#include "e2e/x11_probe.h"

namespace vq::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Outcome run(const std::vector<std::string>& argv, const Env& env = {}) {
  ChildProcess child(argv, env);
  if (!child.started()) return {};
  Outcome r;
  r.status = child.wait(120s);
  r.out = child.stdout_text();
  r.err = child.stderr_text();
  return r;
}

// One installation for all cases: installing copies the whole program.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = fs::temp_directory_path() / ("vq-install-" + std::to_string(getpid()));
    fs::remove_all(prefix_);
    fs::create_directories(prefix_);
    prefix_ = fs::canonical(prefix_);
    install_ = run({VQ_CMAKE_COMMAND, "--install", VQ_BINARY_DIR, "--prefix", prefix_.string()});
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(prefix_, ec);
  }
  void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out << install_.err; }

  static fs::path app_dir() { return prefix_ / "lib" / "velquin"; }
  static fs::path program() { return app_dir() / "velquin"; }
  static fs::path desktop_entry() { return prefix_ / "share" / "applications" / "velquin.desktop"; }

  static inline fs::path prefix_;
  static inline Outcome install_;
};

TEST_F(Installed, TheApplicationDirectoryHoldsTheProgramAndWhatRegistersIt) {
  // What the program and the per-user archive's install script need; the
  // directory may hold more (it grows with the program).
  for (const char* name :
       {"velquin", "velquin-engine.so", "web-process/velquin-web-process.so", "install",
        "share/velquin.desktop.in", "share/icons/hicolor/32x32/apps/velquin.png",
        "share/icons/hicolor/128x128/apps/velquin.png",
        "share/icons/hicolor/128x128@2/apps/velquin.png"}) {
    EXPECT_TRUE(fs::is_regular_file(app_dir() / name)) << name;
  }
  // The engine loads every module in web-process/: nothing else may be there.
  std::set<std::string> modules;
  for (const auto& entry : fs::directory_iterator(app_dir() / "web-process")) {
    modules.insert(entry.path().filename().string());
  }
  EXPECT_EQ(modules, std::set<std::string>{"velquin-web-process.so"});
  for (const char* program : {"velquin", "install"}) {
    const auto status = fs::symlink_status(app_dir() / program);
    EXPECT_NE(status.permissions() & fs::perms::owner_exec, fs::perms::none) << program;
  }
  EXPECT_EQ(read(app_dir() / std::string(updater::kAppDirMarkerName)),
            std::string(updater::kAppDirMarkerContent) + "\n");
  // The template is the one the prefix's desktop entry is made from.
  EXPECT_EQ(read(app_dir() / "share" / "velquin.desktop.in"),
            read(fs::path(VQ_SOURCE_DIR) / "packaging" / "linux" / "velquin.desktop.in"));
  // The updater recognises it as an application directory it may replace.
  EXPECT_TRUE(updater::is_app_directory(app_dir(), updater::AppLayout::kDirectory));
  // The directory holding it is not one, and holds the link only.
  EXPECT_FALSE(updater::is_app_directory(prefix_ / "bin", updater::AppLayout::kDirectory));
  std::set<std::string> in_bin;
  for (const auto& entry : fs::directory_iterator(prefix_ / "bin")) {
    in_bin.insert(entry.path().filename().string());
  }
  EXPECT_EQ(in_bin, std::set<std::string>{"velquin"});
}

TEST_F(Installed, TheCommandIsARelativeLinkToTheProgram) {
  const fs::path link = prefix_ / "bin" / "velquin";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/velquin/velquin"));
  EXPECT_EQ(fs::canonical(link), program());
}

TEST_F(Installed, IconsAreInTheHicolorTheme) {
  const fs::path hicolor = prefix_ / "share" / "icons" / "hicolor";
  const std::pair<const char*, const char*> icons[] = {
      {"32x32.png", "32x32"}, {"128x128.png", "128x128"}, {"128x128@2x.png", "128x128@2"}};
  for (const auto& [source, dir] : icons) {
    SCOPED_TRACE(source);
    const fs::path installed = hicolor / dir / "apps" / "velquin.png";
    ASSERT_TRUE(fs::is_regular_file(installed));
    EXPECT_EQ(read(installed), read(fs::path(VQ_SOURCE_DIR) / "icons" / source));
  }
}

TEST_F(Installed, TheDesktopEntryIsValidAndHandlesTheUrlScheme) {
  const Outcome validate = run({"/usr/bin/desktop-file-validate", desktop_entry().string()});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "");  // not even a hint

  std::vector<std::string> lines;
  std::istringstream in(read(desktop_entry()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("Exec=" + program().string() + " %u")) << read(desktop_entry());
  EXPECT_TRUE(has("MimeType=x-scheme-handler/velquin;"));
  EXPECT_TRUE(has("Icon=velquin"));
  EXPECT_TRUE(has("Type=Application"));
}

TEST(InstallPrefix, APathOfUnusualCharactersIsQuotedInExec) {
  // Spaces, '$' and '%' are legal in a prefix and special in Exec=.
  const fs::path prefix =
      fs::temp_directory_path() / ("vq install $HOME 100% " + std::to_string(getpid()));
  fs::remove_all(prefix);
  const Outcome install =
      run({VQ_CMAKE_COMMAND, "--install", VQ_BINARY_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const fs::path entry = prefix / "share" / "applications" / "velquin.desktop";
  std::string escaped;
  for (char c : (prefix / "lib" / "velquin" / "velquin").string()) {
    if (c == '$') escaped += "\\\\";
    if (c == '%') escaped += '%';
    escaped += c;
  }
  EXPECT_NE(read(entry).find("\nExec=\"" + escaped + "\" %u\n"), std::string::npos) << read(entry);
  const Outcome validate = run({"/usr/bin/desktop-file-validate", entry.string()});
  EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
  EXPECT_EQ(validate.out + validate.err, "");
  std::error_code ec;
  fs::remove_all(prefix, ec);
}

// The environment of a user whose data and configuration homes are the
// prefix's (as after an install with --prefix ~/.local), with no desktop
// session, so xdg-utils take their generic paths.
Env desktop_env(const fs::path& prefix) {
  Env env{{"XDG_DATA_HOME", (prefix / "share").string()},
          {"XDG_CONFIG_HOME", (prefix / "config").string()},
          {"XDG_CACHE_HOME", (prefix / "cache").string()},
          {"HOME", (prefix / "home").string()},
          {"XDG_DATA_DIRS", "/usr/share"},
          {"XDG_CONFIG_DIRS", "/etc/xdg"},
          {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  for (const char* v :
       {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
        "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "BROWSER", "VQ_APP_URL",
        "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env[v] = std::nullopt;
  }
  return env;
}

TEST_F(Installed, TheDesktopOpensVelquinUrlsWithTheInstalledProgram) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs an X display";
  XProbe probe;
  ASSERT_TRUE(probe.ok());
  Env env = desktop_env(prefix_);
  fs::create_directories(prefix_ / "home");
  fs::create_directories(prefix_ / "config");

  const Outcome database =
      run({"/usr/bin/update-desktop-database", (prefix_ / "share" / "applications").string()}, env);
  ASSERT_EQ(database.status, 0) << database.err;
  EXPECT_NE(read(prefix_ / "share" / "applications" / "mimeinfo.cache")
                .find("x-scheme-handler/velquin=velquin.desktop;"),
            std::string::npos);

  const Outcome set_default =
      run({"/usr/bin/xdg-mime", "default", "velquin.desktop", "x-scheme-handler/velquin"}, env);
  ASSERT_EQ(set_default.status, 0) << set_default.err;
  const Outcome query =
      run({"/usr/bin/xdg-mime", "query", "default", "x-scheme-handler/velquin"}, env);
  ASSERT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out, "velquin.desktop\n");

  // The program loads a local page instead of the service.
  TestHttpServer server;
  server.page("/", "<!doctype html><title>local</title>");
  server.start();
  env["VQ_APP_URL"] = server.origin("localhost") + "/";
  const std::string url = "velquin://auth/callback?code=abc";
  ASSERT_FALSE(process_running(program())) << "an installed program is already running";
  // xdg-open runs the handler in the foreground and ends with it.
  ChildProcess opener({"/usr/bin/xdg-open", url}, env);
  ASSERT_TRUE(opener.started());

  std::optional<pid_t> pid;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!(pid = process_running(program())) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(pid) << "xdg-open did not start the installed program; xdg-open stderr:\n"
                   << opener.stderr_text();
  EXPECT_EQ(command_line(*pid), (std::vector<std::string>{program().string(), url}));

  auto window = probe.wait_for_window(*pid, 20s);
  ASSERT_TRUE(window) << "the program showed no window; stderr:\n" << opener.stderr_text();
  probe.send_delete_window(*window);
  auto status = opener.wait(20s);
  ASSERT_TRUE(status) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 0) << opener.stderr_text();
}

}  // namespace
}  // namespace vq::test
