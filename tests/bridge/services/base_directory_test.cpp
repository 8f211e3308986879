// Well-known directories by number, resolved under the XDG conventions from
// a given environment.

#include "bridge/services/base_directory.h"

#include <gtest/gtest.h>

namespace vq::bridge {
namespace {

// The tests resolve well-known directories from an environment built by hand, so the results do
// not depend on the user or machine running them. Each test starts from this base case, then sets,
// clears or erases single fields to reach one rule or failure. The user-dirs text mixes plain
// entries with awkward ones: a relative path, two spellings of the home directory, escaped quotes,
// stray spaces with a carriage return, and a key assigned twice. Paths and failures are compared
// as plain strings through resolved().
services::DirectoryEnvironment plain_environment() {
  services::DirectoryEnvironment e;
  e.env = {{"HOME", "/home/ann"}};
  e.account_home = "/home/account";
  e.executable_dir = "/opt/velquin";
  e.identifier = "app.velquin.desktop";
  e.user_dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
      "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
      "  XDG_MUSIC_DIR = \"$HOME/My \\\"Music\\\"\"  \r\n"
      "XDG_PICTURES_DIR=\"relative/Pictures\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Old\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  return e;
}

// Turns a failure into text with an `error: ` prefix, so one string comparison covers both
// outcomes and a mismatch prints the message.
std::string resolved(services::BaseDirectory d, const services::DirectoryEnvironment& e) {
  auto r = services::resolve_base_directory(d, e);
  return r ? *r : "error: " + r.message();
}

TEST(BaseDirectory, NumbersNameTheDirectoriesOfThePagesApi) {
  EXPECT_EQ(services::base_directory_from_number(1), services::BaseDirectory::kAudio);
  EXPECT_EQ(services::base_directory_from_number(7), services::BaseDirectory::kDownload);
  EXPECT_EQ(services::base_directory_from_number(12), services::BaseDirectory::kTemp);
  EXPECT_EQ(services::base_directory_from_number(14), services::BaseDirectory::kAppData);
  EXPECT_EQ(services::base_directory_from_number(21), services::BaseDirectory::kHome);
  EXPECT_EQ(services::base_directory_from_number(23), services::BaseDirectory::kTemplate);
  // 0 and 24 lie just outside the accepted ends, 1 and 23, so an off-by-one in the range check
  // shows up here.
  for (std::int64_t bad : {0, -1, 24, 1000})
    EXPECT_FALSE(services::base_directory_from_number(bad)) << bad;
  // The same names appear in the error messages, as in `the Template directory is not configured`.
  EXPECT_EQ(services::base_directory_name(services::BaseDirectory::kAppLocalData), "AppLocalData");
  EXPECT_EQ(services::base_directory_name(services::BaseDirectory::kTemplate), "Template");
}

TEST(BaseDirectory, ResolvesUnderTheXdgDefaults) {
  const auto e = plain_environment();
  using D = services::BaseDirectory;
  // No XDG variable is set here, so these are the defaults below HOME. The application's
  // directories append the identifier to their base, and the log directory adds `logs` after that.
  // The audio entry shows what the user-dirs parser tolerates: leading blanks, spaces around the
  // equals sign, escaped quotes, and trailing blanks with a carriage return.
  const std::pair<D, const char*> cases[] = {
      {D::kHome, "/home/ann"},
      {D::kCache, "/home/ann/.cache"},
      {D::kConfig, "/home/ann/.config"},
      {D::kData, "/home/ann/.local/share"},
      {D::kLocalData, "/home/ann/.local/share"},
      {D::kAppCache, "/home/ann/.cache/app.velquin.desktop"},
      {D::kAppConfig, "/home/ann/.config/app.velquin.desktop"},
      {D::kAppData, "/home/ann/.local/share/app.velquin.desktop"},
      {D::kAppLocalData, "/home/ann/.local/share/app.velquin.desktop"},
      {D::kAppLog, "/home/ann/.local/share/app.velquin.desktop/logs"},
      {D::kFont, "/home/ann/.local/share/fonts"},
      {D::kExecutable, "/home/ann/.local/bin"},
      {D::kTemp, "/tmp"},
      {D::kResource, "/opt/velquin"},
      {D::kDesktop, "/home/ann/Desktop"},
      {D::kDownload, "/home/ann/Downloads"},
      {D::kDocument, "/srv/docs"},
      {D::kAudio, "/home/ann/My \"Music\""},
      {D::kVideo, "/home/ann/Videos"},  // the last assignment wins
  };
  for (const auto& [d, want] : cases)
    EXPECT_EQ(resolved(d, e), want) << services::base_directory_name(d);
}

TEST(BaseDirectory, HonoursAbsoluteXdgVariablesOnly) {
  auto e = plain_environment();
  // The trailing slash is dropped, so `/cfg/` resolves to `/cfg` and the application's directory
  // does not get a double slash.
  e.env["XDG_CONFIG_HOME"] = "/cfg/";
  e.env["XDG_CACHE_HOME"] = "relative/cache";  // ignored: not absolute
  // The font directory is derived from the data directory, so this one variable moves it to
  // `/data/fonts`.
  e.env["XDG_DATA_HOME"] = "/data";
  e.env["XDG_BIN_HOME"] = "/bin2";
  e.env["XDG_RUNTIME_DIR"] = "/run/user/1000";
  e.env["TMPDIR"] = "/var/tmp";
  EXPECT_EQ(resolved(services::BaseDirectory::kConfig, e), "/cfg");
  EXPECT_EQ(resolved(services::BaseDirectory::kAppConfig, e), "/cfg/app.velquin.desktop");
  EXPECT_EQ(resolved(services::BaseDirectory::kCache, e), "/home/ann/.cache");
  EXPECT_EQ(resolved(services::BaseDirectory::kFont, e), "/data/fonts");
  EXPECT_EQ(resolved(services::BaseDirectory::kExecutable, e), "/bin2");
  EXPECT_EQ(resolved(services::BaseDirectory::kRuntime, e), "/run/user/1000");
  EXPECT_EQ(resolved(services::BaseDirectory::kTemp, e), "/var/tmp");
  // The user-dirs file is looked for in the resolved config directory, so XDG_CONFIG_HOME moves it
  // too. This call only yields the path; the contents come from the user_dirs field.
  EXPECT_EQ(services::user_dirs_file(e).value(), "/cfg/user-dirs.dirs");
  EXPECT_EQ(services::user_dirs_file(plain_environment()).value(),
            "/home/ann/.config/user-dirs.dirs");
}

TEST(BaseDirectory, FailsClearlyWhereThereIsNoSuchPlace) {
  auto e = plain_environment();
  // Unlike cache or config, the runtime directory has no default below the home directory, so an
  // unset variable is an error.
  EXPECT_EQ(resolved(services::BaseDirectory::kRuntime, e),
            "error: the Runtime directory is not set (XDG_RUNTIME_DIR)");
  // Not absolute, switched off by naming the home directory, or missing.
  EXPECT_EQ(resolved(services::BaseDirectory::kPicture, e),
            "error: the Picture directory is not configured (XDG_PICTURES_DIR in "
            "user-dirs.dirs)");
  // `$HOME/` counts as the home directory just as the bare `$HOME` of the public entry does, so
  // the trailing slash must go before the comparison.
  EXPECT_EQ(resolved(services::BaseDirectory::kTemplate, e),
            "error: the Template directory is not configured (XDG_TEMPLATES_DIR in "
            "user-dirs.dirs)");
  EXPECT_EQ(resolved(services::BaseDirectory::kPublic, e),
            "error: the Public directory is not configured (XDG_PUBLICSHARE_DIR in "
            "user-dirs.dirs)");

  // Without the file only the desktop has a default.
  e.user_dirs.reset();
  EXPECT_EQ(resolved(services::BaseDirectory::kDesktop, e), "/home/ann/Desktop");
  EXPECT_EQ(resolved(services::BaseDirectory::kDownload, e),
            "error: the Download directory is not configured (XDG_DOWNLOAD_DIR in "
            "user-dirs.dirs)");

  // The resource directory comes from the executable's directory alone, and an empty one is
  // reported rather than returned as an empty path.
  e.executable_dir.clear();
  EXPECT_EQ(resolved(services::BaseDirectory::kResource, e),
            "error: could not determine the program's directory");
  // Without this check an empty identifier would make the application's data directory the shared
  // data directory itself.
  e.identifier.clear();
  EXPECT_EQ(resolved(services::BaseDirectory::kAppData, e),
            "error: the application identifier is not set");
}

TEST(BaseDirectory, HomeFallsBackToTheUserDatabase) {
  auto e = plain_environment();
  // A relative HOME is treated as unset, so the home from the user database takes over.
  e.env["HOME"] = "relative";
  EXPECT_EQ(resolved(services::BaseDirectory::kHome, e), "/home/account");
  // `$HOME` inside the user-dirs text expands to the resolved home, not to the raw variable, which
  // would give `relative/Downloads`.
  EXPECT_EQ(resolved(services::BaseDirectory::kDownload, e), "/home/account/Downloads");
  e.env.erase("HOME");
  e.account_home.reset();
  EXPECT_EQ(resolved(services::BaseDirectory::kHome, e),
            "error: could not determine the home directory");
  // The default cache path is built on the home directory, so the home's error is passed on
  // unchanged.
  EXPECT_EQ(resolved(services::BaseDirectory::kCache, e),
            "error: could not determine the home directory");
  EXPECT_EQ(resolved(services::BaseDirectory::kTemp, e), "/tmp");  // needs no home
}

// The last argument is what `$HOME` expands to. No value means that the text holds no usable
// assignment for the key, whatever the reason.
TEST(BaseDirectory, UserDirValues) {
  EXPECT_EQ(services::user_dir_value("XDG_A_DIR=\"$HOME/a\"", "XDG_A_DIR", "/h"), "/h/a");
  EXPECT_EQ(services::user_dir_value("XDG_A_DIR=\"$HOME/a/\"", "XDG_A_DIR", "/h"), "/h/a");
  // The key must match in full; XDG_AB_DIR is not taken for XDG_A_DIR.
  EXPECT_EQ(services::user_dir_value("XDG_AB_DIR=\"/x\"", "XDG_A_DIR", "/h"), std::nullopt);
  // `$HOMEBOY` is a different variable, so expanding just its first five characters to give
  // `/hBOY` would be wrong.
  EXPECT_EQ(services::user_dir_value("XDG_A_DIR=\"$HOMEBOY\"", "XDG_A_DIR", "/h"), std::nullopt);
  EXPECT_EQ(services::user_dir_value("XDG_A_DIR=\"/x", "XDG_A_DIR", "/h"),
            std::nullopt);                                                               // unclosed
  EXPECT_EQ(services::user_dir_value("XDG_A_DIR=/x", "XDG_A_DIR", "/h"), std::nullopt);  // unquoted
  // A commented-out assignment does not count.
  EXPECT_EQ(services::user_dir_value("#XDG_A_DIR=\"/x\"", "XDG_A_DIR", "/h"), std::nullopt);
  EXPECT_EQ(services::user_dir_value("", "XDG_A_DIR", "/h"), std::nullopt);
}

}  // namespace
}  // namespace vq::bridge
