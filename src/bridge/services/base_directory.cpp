/*
 * Turns a directory number into a path using nothing but the DirectoryEnvironment passed in.
 * resolve_base_directory picks one rule per directory, and the rules nest: home_dir feeds
 * xdg_home, whose Result goes through app_dir or under to gain a subdirectory. The user
 * directories go through user_dir instead, which looks a key up in the user-dirs.dirs text with
 * user_dir_value. That text has to be in the environment before resolving; user_dirs_file tells
 * the caller where to read it from.
 */
#include "bridge/services/base_directory.h"

#include <fmt/format.h>

#include <array>

#include "base/ascii.h"
#include "bridge/services/path_ops.h"

namespace vq::bridge::services {

namespace {

// Kept in the order of BaseDirectory, since a name sits at its number minus one: kAudio is 1 and
// "Audio" is at index 0. The array's size is also the upper bound of base_directory_from_number,
// so a new enumerator needs its name added at the same position.
constexpr std::array<std::string_view, 23> kNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

// A directory path in the form the page gets: normalised, no trailing slash.
std::string clean(std::string_view path) {
  std::string out = path_ops::normalize(path);
  // normalize keeps a trailing slash, so it is cut here: "/home/u//" becomes "/home/u/" and then
  // "/home/u". The size test leaves the root "/" whole.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A variable's value when it is set to an absolute path; the XDG conventions
// say relative values are to be ignored.
std::optional<std::string> absolute_env(const DirectoryEnvironment& e, std::string_view name) {
  auto it = e.env.find(name);
  // An empty value counts as unset too, because an empty path is not absolute.
  if (it == e.env.end() || !path_ops::is_absolute(it->second)) return std::nullopt;
  return clean(it->second);
}

// HOME wins over the user database. A relative or empty HOME falls through to account_home, which
// must be absolute as well, and only when neither serves does this fail.
base::Result<std::string> home_dir(const DirectoryEnvironment& e) {
  if (auto home = absolute_env(e, "HOME")) return *home;
  if (e.account_home && path_ops::is_absolute(*e.account_home)) {
    return clean(*e.account_home);
  }
  return base::make_error("could not determine the home directory");
}

// $NAME when absolute, else `fallback` under the home directory.
base::Result<std::string> xdg_home(const DirectoryEnvironment& e, std::string_view name,
                                   std::string_view fallback) {
  if (auto value = absolute_env(e, name)) return *value;
  // The home directory is looked up only when the variable is unusable, so an absolute XDG
  // variable still resolves for a user without a home directory.
  auto home = VQ_TRY(home_dir(e));
  return path_ops::join({home, std::string(fallback)});
}

// Takes a whole Result so that calls can be nested without checks between them; an error in `base`
// comes back as it was, with no child appended.
base::Result<std::string> under(base::Result<std::string> base, std::string_view child) {
  if (!base) return base;
  return path_ops::join({*base, std::string(child)});
}

base::Result<std::string> app_dir(const DirectoryEnvironment& e, base::Result<std::string> base) {
  // join skips empty parts, so an empty identifier would yield the directory shared by all
  // applications, such as "/home/u/.local/share". This test also comes before any error in `base`
  // is looked at, so a missing identifier is the error reported when both are wrong.
  if (e.identifier.empty()) return base::make_error("the application identifier is not set");
  return under(std::move(base), e.identifier);
}

base::Result<std::string> user_dir(const DirectoryEnvironment& e, BaseDirectory directory,
                                   std::string_view key) {
  // Needed up front even if the configured value is absolute, because user_dir_value expands $HOME
  // with it and compares the result against it. Without a home directory every user directory
  // therefore fails.
  auto home = VQ_TRY(home_dir(e));
  if (e.user_dirs) {
    if (auto value = user_dir_value(*e.user_dirs, key, home)) return *value;
  }
  // Like GLib: the desktop falls back to ~/Desktop, the others have no
  // default place.
  if (directory == BaseDirectory::kDesktop) return path_ops::join({home, "Desktop"});
  // Reached both when the file could not be read and when it has no usable value for the key.
  return base::make_error(fmt::format("the {} directory is not configured ({} in user-dirs.dirs)",
                                      base_directory_name(directory), key));
}

// A double-quoted value of user-dirs.dirs, with backslash escapes undone.
std::optional<std::string> unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    // The character after a backslash is taken literally, so \" does not end the value. A
    // backslash that is the last character has nothing to escape and is kept, but the value then
    // lacks its closing quote and is refused below.
    if (c == '\\' && i + 1 < text.size()) {
      out += text[++i];
    } else if (c == '"') {
      // Whatever follows the closing quote is ignored, so a comment after the value does no harm.
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;  // no closing quote
}

// Blanks around a line's parts go, and so does the CR of a CR LF line end.
std::string_view trim(std::string_view s) {
  return base::trim_end(base::trim_start(s, base::kSpaceOrTab), " \t\r");
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_number(std::int64_t number) {
  // Checked before the cast, so a returned value is always a valid enumerator: 1 to 23 pass, while
  // 0, 24 and negative numbers do not. base_directory_name relies on this, as it indexes without a
  // bounds check.
  if (number < 1 || number > static_cast<std::int64_t>(kNames.size())) return std::nullopt;
  return static_cast<BaseDirectory>(number);
}

std::string_view base_directory_name(BaseDirectory directory) {
  return kNames[static_cast<std::size_t>(directory) - 1];
}

// Needs only the variables and account_home, so it can be called while `user_dirs` is still empty,
// in order to fill it.
base::Result<std::string> user_dirs_file(const DirectoryEnvironment& environment) {
  return under(xdg_home(environment, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs");
}

std::optional<std::string> user_dir_value(std::string_view user_dirs, std::string_view key,
                                          std::string_view home) {
  std::optional<std::string> found;
  std::size_t start = 0;
  while (start < user_dirs.size()) {
    auto end = user_dirs.find('\n', start);
    // The last line may lack a newline. It then runs to the end of the text, and `start` moves one
    // past the end, which stops the loop.
    if (end == std::string_view::npos) end = user_dirs.size();
    std::string_view line = trim(user_dirs.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != key) continue;
    auto value = unquote(trim(line.substr(eq + 1)));
    // A line without a proper quoted value is passed over and leaves an earlier assignment of the
    // same key in force.
    if (!value) continue;
    std::string path;
    // The slash in the prefix test keeps names that merely begin with $HOME, such as "$HOMES/x",
    // from being expanded.
    if (*value == "$HOME" || value->starts_with("$HOME/")) {
      // substr(5) drops "$HOME" and clean removes the doubled slash: with home "/home/u",
      // "$HOME/Music" gives "/home/u//Music" and then "/home/u/Music". A bare "$HOME" gives
      // "/home/u/" and then "/home/u", which the comparison below recognises as the home
      // directory.
      path = clean(std::string(home) + "/" + value->substr(5));
    } else if (path_ops::is_absolute(*value)) {
      path = clean(*value);
    } else {
      continue;
    }
    // The last assignment wins, as when the file is sourced by a shell.
    found = path == clean(home) ? std::nullopt : std::optional(path);
  }
  // Also absent when a later line names the home directory, since that clears a path found
  // earlier.
  return found;
}

base::Result<std::string> resolve_base_directory(BaseDirectory directory,
                                                 const DirectoryEnvironment& e) {
  using D = BaseDirectory;
  switch (directory) {
    case D::kHome:
      return home_dir(e);
    case D::kCache:
      return xdg_home(e, "XDG_CACHE_HOME", ".cache");
    case D::kConfig:
      return xdg_home(e, "XDG_CONFIG_HOME", ".config");
    case D::kData:
    case D::kLocalData:
      return xdg_home(e, "XDG_DATA_HOME", ".local/share");
    case D::kAppCache:
      return app_dir(e, xdg_home(e, "XDG_CACHE_HOME", ".cache"));
    case D::kAppConfig:
      return app_dir(e, xdg_home(e, "XDG_CONFIG_HOME", ".config"));
    case D::kAppData:
    case D::kAppLocalData:
      return app_dir(e, xdg_home(e, "XDG_DATA_HOME", ".local/share"));
    case D::kAppLog:
      // With home "/home/u", identifier "demo" and no XDG_DATA_HOME this is
      // "/home/u/.local/share/demo/logs".
      return under(app_dir(e, xdg_home(e, "XDG_DATA_HOME", ".local/share")), "logs");
    case D::kFont:
      return under(xdg_home(e, "XDG_DATA_HOME", ".local/share"), "fonts");
    case D::kExecutable:
      return xdg_home(e, "XDG_BIN_HOME", ".local/bin");
    case D::kTemp:
      if (auto tmp = absolute_env(e, "TMPDIR")) return *tmp;
      // A fixed last resort, so this directory resolves even without a home directory.
      return std::string("/tmp");
    case D::kRuntime:
      if (auto runtime = absolute_env(e, "XDG_RUNTIME_DIR")) return *runtime;
      // Unlike the XDG homes, this one has no fallback under the home directory.
      return base::make_error("the Runtime directory is not set (XDG_RUNTIME_DIR)");
    case D::kResource:
      if (e.executable_dir.empty()) {
        return base::make_error("could not determine the program's directory");
      }
      return e.executable_dir;
    case D::kAudio:
      // This key and those below are looked up in the user-dirs.dirs text, not among the
      // environment variables, so exporting XDG_MUSIC_DIR to the process changes nothing.
      return user_dir(e, directory, "XDG_MUSIC_DIR");
    case D::kDesktop:
      return user_dir(e, directory, "XDG_DESKTOP_DIR");
    case D::kDocument:
      return user_dir(e, directory, "XDG_DOCUMENTS_DIR");
    case D::kDownload:
      return user_dir(e, directory, "XDG_DOWNLOAD_DIR");
    case D::kPicture:
      return user_dir(e, directory, "XDG_PICTURES_DIR");
    case D::kPublic:
      return user_dir(e, directory, "XDG_PUBLICSHARE_DIR");
    case D::kTemplate:
      return user_dir(e, directory, "XDG_TEMPLATES_DIR");
    case D::kVideo:
      return user_dir(e, directory, "XDG_VIDEOS_DIR");
  }
  // Every enumerator returns above, so only a value cast from outside the enumeration gets here.
  return base::make_error("unknown base directory");
}

}  // namespace vq::bridge::services
